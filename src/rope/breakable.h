// A rope link that breaks by itself when the rope is bent or stretched too
// far at it: the hinge to the next link lets go and the rope is split there.
#pragma once
#include "platform/coroutine.h"

namespace nest {

class HingeJoint2D;

class Breakable : public Behaviour {
 public:
  float breakAngle = 45;      // degrees against the next link
  float breakDistance = 0.5;  // world units to the next link
  bool newMatPerChunk = true;
  bool limitBreakCount = false;
  int maxBreakCount = 1;

  Ref<HingeJoint2D> joint;
  Ref<HingeJoint2D> connectedJoint;
  Ref<Transform> connectedObject;
  Ref<Transform> tr;
  bool broken = false;
  bool jointGot = false;
  float time = 0;
  int breakCount = 0;

  // A freshly built or copied link is quiet this long before it may break,
  // so a rope settling into shape does not snap.
  static constexpr float kQuietTime = 1.0f;

  void OnEnable() override;
  void FixedUpdate() override;

  void Break();

 private:
  // The rope as it was when the step began: a second break in the same
  // step still counts on it, though the first has set this link aside.
  void BreakOn(Transform* rope);
};

}  // namespace nest
