#include "egg/game_manager.h"

#include "platform/boot_state.h"
#include "platform/camera.h"
#include "platform/input.h"
#include "platform/physics.h"
#include "platform/registry.h"
#include "platform/render.h"
#include "platform/render_tween.h"
#include "platform/resources.h"
#include "platform/scene.h"
#include "platform/tween.h"
#include "rope/drag.h"
#include "rope/rope_cutter.h"
#include "rope/touch_trail.h"

namespace nest {

Ref<GameManager> GameManager::instence;
NEST_BOOT_RESET(GameManager::instence = {});

void GameManager::Awake() {
  if (!instence) instence = Ref<GameManager>(this);
  // The last links of a rope sit inside the egg they hold: let them overlap.
  int ropeLayer = LayerMask::NameToLayer("Rope"), eggLayer = LayerMask::NameToLayer("Egg");
  if (ropeLayer >= 0 && eggLayer >= 0) Physics2D::IgnoreLayerCollision(ropeLayer, eggLayer);
  gameData = Resources::Load<GameData>("GameData");
  LoadData();
}

void GameManager::LoadData() {
  if (gameData) BaseUtils::LoadGameData(gameData.get());
}

void GameManager::SaveData() {
  if (gameData) BaseUtils::SaveGameData(gameData.get());
}

bool GameManager::PressCuts() { return !Drag::TakesPrimaryPress(); }

// Classic chains are cut by holding a finger on a link.
void GameManager::Update() {
  if (!Input::GetMouseButton(0) || !PressCuts()) return;
  Camera* cam = Camera::main();
  if (!cam) return;
  Vector3 w = cam->ScreenToWorldPoint(Input::mousePosition());
  RaycastHit2D hit =
      Physics2D::Raycast({w.x, w.y}, {0, 0}, std::numeric_limits<float>::infinity(), LayerMask::GetMask({"Rope"}));
  if (!hit || !hit.collider->gameObject().CompareTag("Link")) return;
  GameObject& link = hit.collider->gameObject();
  Transform* holder = link.transform().parent();
  // The links of a chain already cut are fading out: a finger still held
  // over them must not cut again (it would free the egg from another chain).
  for (auto& c : cutHolders_)
    if (holder && c.get() == holder) return;
  if (holder) cutHolders_.emplace_back(holder);
  Destroy(link);
  if (holder) {
    for (int i = 1; i < holder->childCount(); ++i) {
      GameObject& ch = holder->GetChild(i).gameObject();
      if (&ch == &link) continue;
      if (auto* r = ch.GetComponent<SpriteRenderer>()) DOFade(*r, 0, 0.5f).SetEase(Ease::Linear);
      Destroy(ch, 1.f);
    }
  }
  if (Transform* e = egg.get()) {
    // The hinge of the chain that was cut, so an egg on two chains stays on
    // the other; the first hinge when none hangs from this chain.
    HingeJoint2D* cut = e->GetComponent<HingeJoint2D>();
    for (auto* h : e->gameObject().GetComponents<HingeJoint2D>())
      if (Rigidbody2D* b = h->connectedBody.get(); b && holder && b->transform().parent() == holder) {
        cut = h;
        break;
      }
    if (cut) DestroyImmediate(*cut);
    if (auto* rb = e->GetComponent<Rigidbody2D>()) rb->constraints = RigidbodyConstraints2D::None;
  }
}

void GameManager::StandCutterDown() {
  for (Scene* s : SceneManager::LoadedScenes())
    for (auto& r : s->roots()) {
      for (auto* c : r->GetComponentsInChildren<RopeCutter>(true)) c->gameObject().SetActive(false);
      for (auto* t : r->GetComponentsInChildren<TouchTrail>(true)) t->SetEnabled(false);
    }
}

void GameChicken::Start() { Tween::DOMoveX(transform(), 8, 10).SetEase(Ease::Linear); }

void GameChicken::OnTriggerEnter2D(Collider2D& other) {
  const std::string& n = other.gameObject().name;
  if (n == "right") {
    Tween::DOLocalRotate(transform(), {0, 180, 0}, 0);
    Tween::DOMoveX(transform(), -8, 10).SetEase(Ease::Linear);
  } else if (n == "left") {
    Tween::DOLocalRotate(transform(), {0, 0, 0}, 0);
    Tween::DOMoveX(transform(), 8, 10).SetEase(Ease::Linear);
  }
}

NEST_COMPONENT(GameManager, Behaviour) {
  t.Field("egg", &GameManager::egg);
  t.Field("walkChicken", &GameManager::walkChicken);
  t.Field("isBubble", &GameManager::isBubble);
  t.Op("LoadData", &GameManager::LoadData);
  t.Op("SaveData", &GameManager::SaveData);
}

NEST_COMPONENT(GameChicken, Behaviour) {}

}  // namespace nest
