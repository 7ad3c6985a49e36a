// Cuts ropes under the player's swipe: a trigger that follows the finger
// and cuts the first rope link that leaves it.
#pragma once
#include <unordered_map>

#include "platform/coroutine.h"

namespace nest {

class Camera;
class TrailRenderer;

class RopeCutter : public Behaviour {
 public:
  bool useTouch = false;
  bool limitCutCount = false;
  int maxCutCount = 5;
  bool limitCutPerObject = false;
  int maxCutPerObject = 2;
  bool newMatPerChunk = true;

  bool cutting = false;
  bool cut = true;
  int cutCount = 0;
  float lastCutTime = 0;
  float trailRendTime = 0;
  float dragEndTime = 0;
  Ref<Transform> tr;
  Ref<Camera> cam;
  Ref<TrailRenderer> trailRend;
  std::unordered_map<int, int> ropeHash;
  Ref<Transform> cutObject;

  void Start() override;
  void Update() override;
  void FixedUpdate() override;
  void OnTriggerExit2D(Collider2D& other) override;

 private:
  // A press moves the cutter from where the last touch ended (or from the
  // origin) to the finger in one jump; the physics step that carries the
  // jump must not cut the ropes it passes, which the player never swiped.
  bool held_ = false;
  bool jumpPending_ = false;
  bool inJumpStep_ = false;
  // Released at a new point; cutting goes on until a physics step has
  // carried the cutter there.
  bool releasePending_ = false;

  void MoveTo(Vector3 screen);
};

}  // namespace nest
