/*
 * Loads the menu in the background while a count runs to 100 %, then triggers the wake-up
 * animation. The loaded scene stays held until LoadingWakeUp sees its state end and releases it
 * through the shared instence; without an animator, the end of the count releases it directly.
 */
#include "menu/loading.h"

#include <cmath>

#include "menu/sound_manager.h"
#include "platform/boot_state.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/tween.h"

namespace nest {

Ref<Loading> Loading::instence;
NEST_BOOT_RESET(Loading::instence = {});

void Loading::Awake() {
  if (!instence) instence = Ref<Loading>(this);
}

void Loading::Start() { StartCoroutine(LoadingSequence(), "LoadingSequence"); }

// Truncation keeps "100%" for the very end: 0.999 still reads "99%".
std::string Loading::PercentText(float t) { return std::to_string(int(std::trunc(t * 100.f))) + "%"; }

Coroutine Loading::LoadingSequence() {
  op = SceneManager::LoadSceneAsync("Menu");
  // Without this hold the menu would replace the screen as soon as it had loaded, cutting the
  // count short.
  if (op) op->allowSceneActivation = false;
  co_await WaitForEndOfFrame();
  // Held by both lambdas, since the coroutine's own locals are gone long before the 3 s tween
  // ends.
  auto shown = std::make_shared<float>(0.f);
  Tween::To(
      *this, [shown] { return *shown; },
      [this, shown](float t) {
        *shown = t;
        if (loadingPercentageText) loadingPercentageText->text = PercentText(t);
        if (loadingFill) loadingFill->fillAmount = t;
      },
      1.f, 3.f)
      .OnComplete([this] {
        if (!animator) {
          // Without the wake-up there is nothing to release the menu: let it in now.
          Debug::LogWarning("Loading: no animator; the menu is let in at once");
          if (op) op->allowSceneActivation = true;
          return;
        }
        animator->SetInteger("Wait", 1);
        animator->SetTrigger("WakeUp");
      });
}

void LoadingWakeUp::OnStateEnter(Animator&) {
  if (SoundManager::SoundInhere) SoundManager::SoundInhere->PlaySound("getUp");
}

void LoadingWakeUp::OnStateExit(Animator&) {
  if (Loading::instence && Loading::instence->op) Loading::instence->op->allowSceneActivation = true;
}

NEST_COMPONENT(Loading, Behaviour) {
  t.Field("loadingPercentageText", &Loading::loadingPercentageText);
  t.Field("animator", &Loading::animator);
  t.Field("loadingFill", &Loading::loadingFill);
  t.Sequence("LoadingSequence", &Loading::LoadingSequence);
}

NEST_COMPONENT(LoadingWakeUp, StateMachineBehaviour) {}

}  // namespace nest
