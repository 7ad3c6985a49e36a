// The farm's interface root: builds facilities with stars, buys and chooses
// their variants, folds the interface and goes home.
#pragma once
#include "platform/coroutine.h"

namespace nest {

class BuildManager : public Behaviour {
 public:
  static Ref<BuildManager> instence;

  // The facilities on the ground: one child per facility, named as the
  // facility; its children are the variants, in order.
  Ref<Transform> allBuild;

  void Awake() override;
};

}  // namespace nest
