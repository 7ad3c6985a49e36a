/*
 * Leaves the screen once: the first Back, called through its registered operation or by Escape in
 * Update, sets leaving_, which is not cleared here, then hands backScene to the transition, or
 * loads it directly when there is none.
 */
#include "menu/back_to_scene.h"

#include "menu/scene_transition.h"
#include "menu/sound_manager.h"
#include "platform/input.h"
#include "platform/registry.h"
#include "platform/scene.h"

namespace nest {

void BackToScene::Back() {
  if (leaving_) return;  // a second press would only restart the wait
  leaving_ = true;
  if (SoundManager::SoundInhere) SoundManager::SoundInhere->PlaySound("point");
  if (SceneTransition::instence)
    SceneTransition::instence->PlayAndLoad(backScene);
  else
    SceneManager::LoadSceneAsync(backScene);
}

void BackToScene::Update() {
  if (Input::GetKeyDown(KeyCode::Escape)) Back();
}

NEST_COMPONENT(BackToScene, Behaviour) {
  t.Field("backScene", &BackToScene::backScene);
  t.Op("Back", &BackToScene::Back);
}

}  // namespace nest
