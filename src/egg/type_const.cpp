/*
 * Gives obstacles their own behaviour: stars pulse, blowers shoot a short-lived ball, woods turn a
 * quarter and spinners never stop. Tweens and lists are set up in Start; touches and collisions
 * drive the rest. The egg is reached through GameManager::instence for a wind shot and through
 * EggNew::instence for a bubble hit, and both are tested, since a scene may lack them.
 */
#include "egg/type_const.h"

#include <glm/glm.hpp>

#include "egg/egg_new.h"
#include "egg/game_manager.h"
#include "menu/sound_manager.h"
#include "platform/animator.h"
#include "platform/physics.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/scene.h"
#include "platform/tween.h"

namespace nest {

const char* ObstacleName(ObstacleType t) {
  int i = int(t);
  // An enum value read from data can lie outside the table: names holds 11 entries, so 10 gives
  // "Inside" and 11 gives "Unknown".
  if (i < 0 || i >= int(EnumNames<ObstacleType>::names.size())) return "Unknown";
  return EnumNames<ObstacleType>::names[size_t(i)];
}

void TypeConst::Start() {
  if (obstacleType == ObstacleType::Star)
    Tween::DOScale(transform(), 0.4f, 2).SetEase(Ease::Linear).SetLoops(-1, LoopType::Yoyo);
}

void TypeConst::OnMouseDown() {
  if (obstacleType == ObstacleType::Wind) WindShot();
}

void TypeConst::WindShot() {
  if (SoundManager* s = SoundManager::SoundInhere.get()) s->PlaySound("wind");
  if (GameObject* old = windBall.get()) Destroy(*old);
  // A trigger collider is not pushed by contacts, so the egg's capsule turns solid before the ball
  // flies.
  if (GameManager* gm = GameManager::instence.get())
    if (Transform* egg = gm->egg.get())
      if (auto* cap = egg->GetComponent<CapsuleCollider2D>())
        if (cap->isTrigger) cap->isTrigger = false;
  if (auto* a = GetComponent<Animator>()) a->SetTrigger("wind");
  if (Transform* p = transform().parent())
    if (p->childCount() > 0)
      if (auto* a = p->GetChild(0).GetComponent<Animator>()) a->SetTrigger("wind1");
  Transform* shoot = transform().Find("shoot");
  Transform* shootPos = transform().Find("shootPos");
  GameObject* tpl = Resources::LoadTemplate("shoot");
  if (!shoot || !shootPos || !tpl) return;
  GameObject& ball = Instantiate(*tpl, shoot->position(), Quaternion(1, 0, 0, 0), &transform());
  windBall = Ref<GameObject>(&ball);
  // Normalising makes the speed 6 at any marker distance: an offset of (3, 4) becomes (0.6, 0.8)
  // and flies at (3.6, 4.8). A zero offset is left alone, as dividing by its length would give
  // NaN.
  Vector3 d = shootPos->position() - ball.transform().position();
  if (glm::length(d) > 0) d = glm::normalize(d);
  if (auto* rb = ball.GetComponent<Rigidbody2D>()) rb->SetVelocity({6 * d.x, 6 * d.y});
  Destroy(ball, 0.5f);
}

void TypeConst::OnCollisionEnter2D(Collision2D& c) {
  if (obstacleType != ObstacleType::HardWood) return;
  if (c.collider && c.collider->gameObject().name == "bubble_0")
    if (EggNew* egg = EggNew::instence.get()) egg->isBubble0 = true;
}

void RotateWood::Start() {
  // Each wood keeps its own list, itself included. Woods inactive at this moment stay out of it.
  rotateWoods.clear();
  for (Scene* s : SceneManager::LoadedScenes())
    for (GameObject* r : s->GetRootGameObjects())
      for (RotateWood* w : r->GetComponentsInChildren<RotateWood>(false))
        if (w->isActiveAndEnabled()) rotateWoods.emplace_back(w);
}

void RotateWood::TouchRotate() {
  for (auto& ref : rotateWoods) {
    RotateWood* w = ref.get();
    if (!w) continue;
    Transform* mask = w->transform().Find("Canvas/mask");
    if (mask) mask->gameObject().SetActive(true);
    float z = w->transform().localEulerAngles().z;
    // The callback holds a reference, not a pointer, because the mask may be destroyed during the
    // half-second turn.
    Ref<GameObject> m(mask ? &mask->gameObject() : nullptr);
    Tween::DOLocalRotate(w->transform(), {0, 0, z + 90}, 0.5f).OnComplete([m] {
      if (GameObject* o = m.get()) o->SetActive(false);
    });
  }
}

void SelfRotator::Start() {
  if (turnType == Turn::left)
    rotatoAngle = {0, 0, 360};
  else if (turnType == Turn::right)
    rotatoAngle = {0, 0, -360};
  else
    return;
  // FastBeyond360 is needed because a target of 360 degrees otherwise equals no turn at all.
  // Linear easing hides the seam between loops.
  Tween::DOLocalRotate(transform(), rotatoAngle, 4, RotateMode::FastBeyond360)
      .SetEase(Ease::Linear)
      .SetLoops(-1, LoopType::Restart);
}

NEST_COMPONENT(TypeConst, Behaviour) {
  t.Field("obstacleType", &TypeConst::obstacleType);
  t.Field("windBall", &TypeConst::windBall);
  t.Op("WindShot", &TypeConst::WindShot);
}
NEST_COMPONENT(RotateWood, Behaviour) { t.Op("TouchRotate", &RotateWood::TouchRotate); }
NEST_COMPONENT(SelfRotator, Behaviour) {
  t.Field("turnType", &SelfRotator::turnType);
  t.Field("rotatoAngle", &SelfRotator::rotatoAngle);
}

}  // namespace nest

namespace nest {
void SelfDestroy::Start() { Destroy(gameObject(), delay); }
NEST_COMPONENT(SelfDestroy, Behaviour) { t.Field("delay", &SelfDestroy::delay); }
}  // namespace nest
