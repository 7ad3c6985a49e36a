#include "farm/build_manager.h"

#include "platform/boot_state.h"
#include "platform/registry.h"

namespace nest {

Ref<BuildManager> BuildManager::instence;
NEST_BOOT_RESET(BuildManager::instence = {});

void BuildManager::Awake() {
  if (!instence) instence = Ref<BuildManager>(this);
}

NEST_COMPONENT(BuildManager, Behaviour) { t.Field("allBuild", &BuildManager::allBuild); }

}  // namespace nest
