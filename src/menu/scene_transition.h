// The cover played before a change of scene, and its state hook.
#pragma once
#include <string>

#include "platform/animator.h"
#include "platform/coroutine.h"

namespace nest {

class SceneTransition : public Behaviour {
 public:
  // The transition of the running scene: the one created last.
  static Ref<SceneTransition> instence;

  // Off in the scene; switching it on plays the cover from its entry state.
  Ref<Animator> animator;

  void Awake() override;

  // Switches the registered transition's animation on (nothing when the
  // scene has none).
  static void Play();
  // Plays the cover and loads `scene` `delay` seconds later, for screens
  // that have no controller of their own to wait with.
  void PlayAndLoad(const std::string& scene, float delay = 1.5f);
  // Button form: plays the cover and loads `scene` 1.5 s later.
  void GoTo(const std::string& scene);
  void LoadTarget();

  std::string target;
};

// Hook on the transition's states; it adds no behaviour.
class TransitionAnima : public StateMachineBehaviour {};

}  // namespace nest
