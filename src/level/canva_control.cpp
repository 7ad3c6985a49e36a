#include "level/canva_control.h"

#include "platform/registry.h"

namespace nest {

Ref<CanvaControl> CanvaControl::instence;

void CanvaControl::Awake() {
  if (!instence) instence = Ref<CanvaControl>(this);
}

NEST_COMPONENT(CanvaControl, Behaviour) { t.Field("levelInstantiate", &CanvaControl::levelInstantiate); }

}  // namespace nest
