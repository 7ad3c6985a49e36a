#include "farm/chicken_move.h"

#include "platform/boot_state.h"
#include "platform/registry.h"

namespace nest {

Ref<ChickenMove> ChickenMove::instence;
NEST_BOOT_RESET(ChickenMove::instence = {});

void ChickenMove::Awake() {
  if (!instence) instence = Ref<ChickenMove>(this);
}

void ChickenMove::SetTargetPoint(bool, Transform*) {}

NEST_COMPONENT(ChickenMove, Behaviour) {}

}  // namespace nest
