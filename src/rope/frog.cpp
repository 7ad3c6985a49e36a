#include "rope/frog.h"

#include "platform/log.h"
#include "platform/physics.h"
#include "platform/registry.h"
#include "platform/scene.h"

namespace nest {

void FrogBehaviour::OnTriggerEnter2D(Collider2D& other) {
  GameObject& candy = other.gameObject();
  if (!candy.CompareTag("Candy")) return;
  if (auto* rb = candy.GetComponent<Rigidbody2D>()) {
    rb->SetVelocity({0, 0});
    rb->bodyType = RigidbodyType2D::Kinematic;
  }
  if (candyCaught) return;
  candyCaught = true;
  StartCoroutine(Swallow(Ref<GameObject>(&candy)));
}

Coroutine FrogBehaviour::Swallow(Ref<GameObject> candy) {
  // Ten steps: the candy shrinks from its full size to a tenth while it
  // slides a tenth of the way into the frog's mouth at each.
  for (int i = 10; i > 0 && candy; --i) {
    Transform& t = candy->transform();
    float s = float(i) / 10.f;
    t.localScale = {s, s, s};
    t.SetPosition(t.position() + (transform().position() - t.position()) * 0.1f);
    co_await WaitForSeconds(0.01f);
  }
  if (GameObject* c = candy.get()) Destroy(*c);
  co_await WaitForSeconds(0.8f);
  if (sceneToLoad < 0 || sceneToLoad >= SceneManager::sceneCountInBuildSettings()) {
    Debug::LogError("FrogBehaviour '" + gameObject().name + "': no scene with build index " +
                    std::to_string(sceneToLoad) + " in the build list; staying in this one");
    co_return;
  }
  SceneManager::LoadScene(sceneToLoad);
}

NEST_COMPONENT(FrogBehaviour, Behaviour) {
  t.Field("candyCaught", &FrogBehaviour::candyCaught);
  t.Field("sceneToLoad", &FrogBehaviour::sceneToLoad);
}

}  // namespace nest
