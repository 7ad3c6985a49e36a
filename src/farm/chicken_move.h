// The chickens' roaming: target points handed out from a pool that holds
// every point once per cycle.
#pragma once
#include "platform/coroutine.h"

namespace nest {

class ChickenMove : public Behaviour {
 public:
  static Ref<ChickenMove> instence;

  void Awake() override;
  // isInit: a target for every unlocked chicken; else for `chicken` alone.
  void SetTargetPoint(bool isInit, Transform* chicken);
};

}  // namespace nest
