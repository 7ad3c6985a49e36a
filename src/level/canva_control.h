// The level scene's controller.
#pragma once
#include "platform/coroutine.h"

namespace nest {

class CanvaControl : public Behaviour {
 public:
  static Ref<CanvaControl> instence;
  // The copy of the current level's template.
  Ref<GameObject> levelInstantiate;

  void Awake() override;
};

}  // namespace nest
