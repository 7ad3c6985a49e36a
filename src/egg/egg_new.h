// The level egg: its contact rules, bubble flight, and the sequences they
// end in (the win in the nest, the failure, the tap on the egg).
#pragma once
#include <vector>

#include "platform/coroutine.h"

namespace nest {

class Rigidbody2D;
class DistanceJoint2D;
class CapsuleCollider2D;
class Collider2D;
class Collision2D;
enum class ObstacleType;

// The outline of a shell piece, given to the collider it gets when the
// shell falls apart.
class PieceOutline : public Component {
 public:
  std::vector<Vector2> points;
};

class EggNew : public Behaviour {
 public:
  static Ref<EggNew> instence;
  // Failures since the program started.
  static inline int failedTimes = 0;

  Ref<GameObject> bubble;
  bool isFly = false;
  Vector3 dir{0.01f, 0.5f, 0};
  Ref<Rigidbody2D> rig;
  int starNum = 0;
  bool isFailed = false;
  Ref<Transform> Nest;
  bool isBubble0 = false;
  Ref<GameObject> eggBreak;
  std::vector<Ref<DistanceJoint2D>> distanceJoints;

  void Awake() override;
  void Start() override;
  void FixedUpdate() override;
  void OnTriggerEnter2D(Collider2D& other) override;
  void OnCollisionEnter2D(Collision2D& c) override;
  void OnMouseUp() override;

  void ChickenCryFailed();
  void FailedEggBreak();
  void LoadScene();
  void HideBubble();
  Coroutine TouchNest();
  Coroutine EggFall();

 private:
  CapsuleCollider2D* Capsule() const;
  void SetCapsuleTrigger(bool trigger);
  void Break();
  void CatchInBubble(GameObject& touched);
  void CloudPuff(GameObject& touched, float v);
  void EnterNest(GameObject& nest);
  void PopBubble();
  void DropLooseJoints();
};

}  // namespace nest
