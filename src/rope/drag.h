// Pulls tagged bodies after the pointer on a spring ("tack" and "candy"),
// or moves a "tack" without a body directly. Sits on the camera object.
#pragma once
#include "platform/coroutine.h"
#include "platform/physics.h"

namespace nest {

class Drag : public Behaviour {
 public:
  bool forTouchScreen = false;  // touches; otherwise the secondary mouse button
  Ref<GameObject> dragger;      // made at start when the scene has none
  int layerMask = Physics2D::DefaultRaycastLayers;

  Ref<SpringJoint2D> springJoint;
  Ref<Rigidbody2D> connectedRB;
  bool dragging = false;
  Ref<Transform> hitObject;
  bool movingTransform = false;

  void Start() override;
  void Update() override;

 private:
  // The pulled body went away during the press: nothing more is taken up
  // until the press ends.
  bool letGo_ = false;
  void Release();
};

}  // namespace nest
