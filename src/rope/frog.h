// Swallows the first "Candy" that falls into its trigger, then loads a
// scene; later candies are stopped where they are.
#pragma once
#include "platform/coroutine.h"

namespace nest {

class FrogBehaviour : public Behaviour {
 public:
  bool candyCaught = false;
  int sceneToLoad = 0;  // build index

  void OnTriggerEnter2D(Collider2D& other) override;

 private:
  Coroutine Swallow(Ref<GameObject> candy);
};

}  // namespace nest
