/*
 * Passes each trigger entry straight to ReloadActiveScene, without looking at the collider.
 */
#include "rope/safety_net.h"

#include "platform/registry.h"
#include "rope/restart.h"

namespace nest {

void SafetyNetBehaviour::OnTriggerEnter2D(Collider2D&) { ReloadActiveScene(); }

NEST_COMPONENT(SafetyNetBehaviour, Behaviour) {}

}  // namespace nest
