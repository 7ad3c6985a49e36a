#include "farm/build_chicken.h"

#include "platform/boot_state.h"
#include "platform/registry.h"

namespace nest {

Ref<BuildChicken> BuildChicken::instence;
NEST_BOOT_RESET(BuildChicken::instence = {});

void BuildChicken::Awake() {
  if (!instence) instence = Ref<BuildChicken>(this);
}

void BuildChicken::FeedOnClick(bool) {}
void BuildChicken::AdGetTime() {}
void BuildChicken::AdGetStar() {}

NEST_COMPONENT(BuildChicken, Behaviour) {
  t.Field("gameTime", &BuildChicken::gameTime);
  t.Field("allChickens", &BuildChicken::allChickens);
}

}  // namespace nest
