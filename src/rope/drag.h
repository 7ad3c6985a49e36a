// Pulls tagged bodies after the pointer on a spring ("tack" and "candy"),
// or moves a "tack" without a body directly. Sits on the camera object.
#pragma once
#include "platform/coroutine.h"
#include "platform/physics.h"

namespace nest {

class Drag : public Behaviour {
 public:
  // Touches; otherwise the secondary mouse button, or a primary press (the
  // left button, or the first finger) that begins on what is dragged.
  bool forTouchScreen = false;
  Ref<GameObject> dragger;  // made at start when the scene has none
  int layerMask = Physics2D::DefaultRaycastLayers;

  Ref<SpringJoint2D> springJoint;
  Ref<Rigidbody2D> connectedRB;
  bool dragging = false;
  Ref<Transform> hitObject;
  bool movingTransform = false;

  // Whether the primary press now held began on something an enabled Drag
  // of the scene takes up: that press drags, and must cut nothing. Decided
  // in the press's first frame by whichever asks first, so the cutter and
  // the Drag agree whatever order they run in.
  static bool TakesPrimaryPress();

  void OnEnable() override;
  void OnDisable() override;
  void Start() override;
  void Update() override;

 private:
  // The pulled body went away during the press: nothing more is taken up
  // until the press ends.
  bool letGo_ = false;
  void Release();
  // What lies under a world point: a "tack" or "candy" before anything
  // nearer the camera (the first link of the rope lies over its tack).
  RaycastHit2D HitAt(Vector2 w) const;
  bool TakesPressAt(Vector3 screen) const;
};

}  // namespace nest
