// The classic egg: it hangs by hinges from the last links of fixed chains,
// is freed by a finger held on a link, and wins after a short countdown in
// the nest. Simpler than the level egg: no shell pieces, no failure count,
// no sounds.
#pragma once
#include "platform/coroutine.h"

namespace nest {

class Rigidbody2D;
class Collider2D;
class Collision2D;

class Egg : public Behaviour {
 public:
  static Ref<Egg> instence;

  // The y of the hinge's connected anchor in a link's frame: how far below
  // the link the egg's centre hangs.
  float linkEndDistance = -0.6f;
  Ref<Rigidbody2D> rig;
  int starNum = 0;
  bool isFailed = false;
  Ref<Transform> nest;
  // Seconds left of the nest countdown.
  int gameTime = 0;

  void Awake() override;
  void Start() override;
  void OnTriggerEnter2D(Collider2D& other) override;
  void OnCollisionEnter2D(Collision2D& c) override;
  void OnMouseDown() override;

  // Hangs the egg from a link: one more hinge for every chain.
  void ConnectRig(Rigidbody2D& body);
  void LoadScene();
  void CloudRebound();
  Coroutine CountTime();

 private:
  void RemoveOneHinge();
  void CatchInBubble(GameObject& touched);
  void CloudPuff(GameObject& touched);
};

}  // namespace nest
