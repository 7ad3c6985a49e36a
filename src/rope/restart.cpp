#include "rope/restart.h"

#include "platform/input.h"
#include "platform/registry.h"
#include "platform/scene.h"

namespace nest {

void ReloadActiveScene() { SceneManager::LoadScene(SceneManager::GetActiveScene().buildIndex); }

// Asked again in every frame the fingers stay down: the scene starts over
// each frame until they lift (one load a frame, as a newer request replaces
// one not yet made).
void Restart::Update() {
  if (Input::touchCount() >= 3) ReloadActiveScene();
}

void Restart::OnMouseDown() { ReloadActiveScene(); }

NEST_COMPONENT(Restart, Behaviour) {}

}  // namespace nest
