// The orthographic camera and screen/world conversion.
#pragma once
#include "platform/object.h"

namespace nest {

class Camera : public Component {
 public:
  bool orthographic = true;
  float orthographicSize = 5;
  Color backgroundColor{0.19f, 0.3f, 0.47f, 1};
  int depth = 0;

  // The first enabled camera tagged "MainCamera" in the loaded scenes.
  static Camera* main();
  float aspect() const;
  // Screen pixels (origin bottom left, z = distance from the camera).
  Vector3 ScreenToWorldPoint(const Vector3& screen) const;
  Vector3 WorldToScreenPoint(const Vector3& world) const;

  void OnEnable() override;
  void OnDisable() override;
};

}  // namespace nest
