// The loading screen: counts to 100 % over 3 s while the menu loads behind
// it, then wakes its egg; the menu is shown once the wake-up has played.
#pragma once
#include <memory>

#include "platform/animator.h"
#include "platform/coroutine.h"
#include "platform/scene.h"
#include "platform/ui.h"

namespace nest {

class Loading : public Behaviour {
 public:
  // The first live loading screen.
  static Ref<Loading> instence;

  Ref<Text> loadingPercentageText;
  // Optional bar filled with the count.
  Ref<Image> loadingFill;
  // The load of "Menu", held back from activating.
  std::shared_ptr<AsyncOperation> op;
  // Has an Int "Wait" and a trigger "WakeUp".
  Ref<Animator> animator;

  void Awake() override;
  void Start() override;

  Coroutine LoadingSequence();
  // The count's text for an eased progress of 0..1.
  static std::string PercentText(float t);
};

// Hooks of the wake-up state: enter plays "getUp", leaving lets the menu in.
class LoadingWakeUp : public StateMachineBehaviour {
 public:
  void OnStateEnter(Animator&) override;
  void OnStateExit(Animator&) override;
};

}  // namespace nest
