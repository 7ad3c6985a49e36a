/*
 * Plays the running scene's cover and can load another scene after a delay. Awake registers the
 * newest transition, Play acts on that registered one, and PlayAndLoad keeps the scene name in
 * target until LoadTarget runs.
 */
#include "menu/scene_transition.h"

#include "platform/boot_state.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/scene.h"

namespace nest {

Ref<SceneTransition> SceneTransition::instence;
NEST_BOOT_RESET(SceneTransition::instence = {});

// Overwrites without a check, so a new scene's transition takes over even while the old one still
// exists.
void SceneTransition::Awake() { instence = Ref<SceneTransition>(this); }

void SceneTransition::Play() {
  SceneTransition* t = instence.get();
  if (!t) return;
  if (Animator* a = t->animator.get()) {
    a->SetEnabled(true);
    a->gameObject().SetActive(true);
  } else {
    Debug::LogWarning("SceneTransition on '" + t->gameObject().name + "' has no animator");
  }
}

void SceneTransition::PlayAndLoad(const std::string& scene, float delay) {
  // The delayed call carries no argument, so the name waits here; a second request before the
  // delay ends replaces it.
  target = scene;
  Play();
  Invoke("LoadTarget", delay);
}

void SceneTransition::GoTo(const std::string& scene) { PlayAndLoad(scene); }

void SceneTransition::LoadTarget() {
  if (!target.empty()) SceneManager::LoadSceneAsync(target);
}

NEST_COMPONENT(SceneTransition, Behaviour) {
  t.Field("animator", &SceneTransition::animator);
  t.Op("LoadTarget", &SceneTransition::LoadTarget);
  t.Op("GoTo", &SceneTransition::GoTo);
}

NEST_COMPONENT(TransitionAnima, StateMachineBehaviour) {}

}  // namespace nest
