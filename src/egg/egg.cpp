/*
 * Turns the egg's contacts and presses into the course of one attempt. ConnectRig hangs the egg
 * from chain links, and trigger contacts collect stars, tie chains at nails or fail the attempt.
 * Solid contacts break the egg, start the nest countdown, puff a cloud or hand the egg to a
 * bubble. Both endings are delayed: a failure sets isFailed and schedules LoadScene, while
 * CountTime reads isFailed when its countdown is over and then either gives up or shows the
 * victory panel.
 */
#include "egg/egg.h"

#include <glm/glm.hpp>

#include "egg/game_manager.h"
#include "egg/type_const.h"
#include "level/level_owner.h"
#include "level/progress.h"
#include "platform/animator.h"
#include "platform/boot_state.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/registry.h"
#include "platform/render.h"
#include "platform/render_particles.h"
#include "platform/render_tween.h"
#include "platform/resources.h"
#include "platform/scene.h"
#include "platform/tween.h"
#include "rope/create_rope.h"

namespace nest {

Ref<Egg> Egg::instence;
NEST_BOOT_RESET(Egg::instence = {});

namespace {
// An animator on the object itself wins over one found among its children.
Animator* AnimatorOf(Transform* t) {
  if (!t) return nullptr;
  if (auto* a = t->GetComponent<Animator>()) return a;
  return t->gameObject().GetComponentInChildren<Animator>(true);
}

// Stops the walk where the chicken stands and tells its animation the outcome.
void SettleChicken(int settle) {
  // The value is 1 when the egg breaks on hard wood and 2 when the nest is won. With no manager or
  // no walking chicken nothing happens, so callers need no check of their own.
  GameManager* gm = GameManager::instence.get();
  Transform* c = gm ? gm->walkChicken.get() : nullptr;
  if (!c) return;
  Tween::Kill(c->gameObject());
  if (Animator* a = AnimatorOf(c)) a->SetInteger("settle", settle);
}
}  // namespace

void Egg::Awake() {
  // The first egg to wake keeps the slot; a later one leaves it alone while that reference holds.
  if (!instence) instence = Ref<Egg>(this);
  // Nearer the camera than the links around it, so a press finds the egg.
  if (transform().localPosition.z > -0.1f) transform().localPosition.z = -0.1f;
}

void Egg::Start() { rig = Ref<Rigidbody2D>(GetComponent<Rigidbody2D>()); }

void Egg::ConnectRig(Rigidbody2D& body) {
  // One hinge is added per call, so an egg tied to two chains carries two. Automatic anchors are
  // switched off before the anchors are written, so that the hand-set linkEndDistance stands.
  auto& h = gameObject().AddComponent<HingeJoint2D>();
  h.autoConfigureConnectedAnchor = false;
  h.connectedBody = Ref<Rigidbody2D>(&body);
  h.anchor = {0, 0};
  h.connectedAnchor = {0, linkEndDistance};
}

void Egg::RemoveOneHinge() {
  // Takes away a single hinge per call: an egg hanging from two chains is still held by the other.
  if (auto* h = GetComponent<HingeJoint2D>()) DestroyImmediate(*h);
}

void Egg::OnTriggerEnter2D(Collider2D& other) {
  GameObject& o = other.gameObject();
  auto* tc = o.GetComponent<TypeConst>();
  if (!tc) return;
  switch (tc->obstacleType) {
    case ObstacleType::Star:
      ++starNum;
      if (GameObject* tpl = Resources::LoadTemplate("StarExplosion"))
        Instantiate(*tpl, o.transform().position(), Quaternion(1, 0, 0, 0));
      Destroy(o, 0.3f);
      break;
    case ObstacleType::Nail: {
      // Without its range circle the nail cannot catch the egg a second time.
      if (auto* range = o.GetComponent<CircleCollider2D>()) Destroy(*range);
      if (auto* cr = o.GetComponent<CreateRope>()) {
        cr->isNail = false;
        cr->RopeGenerator();
      } else {
        Debug::LogWarning("Nail '" + o.name + "' has no CreateRope: no chain to tie");
      }
      if (Transform* ring = o.transform().Find("lineRange"))
        if (auto* sr = ring->GetComponent<SpriteRenderer>()) DOFade(*sr, 0, 2).SetEase(Ease::Linear);
      break;
    }
    case ObstacleType::Failed:
      // Every entry schedules a reload; the first one ends the attempt.
      isFailed = true;
      Invoke("LoadScene", 2.f);
      Debug::Log("重玩");
      break;
    default:
      break;
  }
}

void Egg::OnCollisionEnter2D(Collision2D& c) {
  if (!c.collider) return;
  GameObject& o = c.collider->gameObject();
  auto* tc = o.GetComponent<TypeConst>();
  if (!tc) return;
  Debug::Log(std::string("鸡蛋Collision碰到") + ObstacleName(tc->obstacleType));
  switch (tc->obstacleType) {
    case ObstacleType::HardWood:
      SettleChicken(1);
      isFailed = true;
      // The broken egg template takes the egg's place at the same position. LoadScene is invoked
      // on an egg that is already inactive, so the reload relies on Invoke still firing for it.
      gameObject().SetActive(false);
      if (GameObject* tpl = Resources::LoadTemplate("egg_break"))
        Instantiate(*tpl, transform().position(), Quaternion(1, 0, 0, 0));
      Invoke("LoadScene", 2.f);
      break;
    case ObstacleType::Nest:
      nest = Ref<Transform>(&o.transform());
      // CountTime counts this member down, so it is set before the coroutine starts.
      gameTime = 2;
      StartCoroutine(CountTime(), "CountTime");
      Debug::Log("到达窝点");
      break;
    case ObstacleType::CloudSpring:
      CloudPuff(o);
      break;
    case ObstacleType::Bubble:
      CatchInBubble(o);
      break;
    default:
      break;
  }
}

void Egg::CloudPuff(GameObject& touched) {
  Transform& t = touched.transform();
  // The animator sits two levels above the touched collider, and a shorter hierarchy just skips
  // the rebound.
  if (Transform* p = t.parent())
    if (Transform* gp = p->parent())
      if (auto* a = gp->GetComponent<Animator>()) a->SetTrigger("Rebound");
  Transform* shoot = t.Find("shoot");
  Transform* shootPos = t.Find("shootPos");
  GameObject* tpl = Resources::LoadTemplate("cloudShoot");
  if (shoot && shootPos && tpl) {
    GameObject& puff = Instantiate(*tpl, shoot->position(), Quaternion(1, 0, 0, 0), &t);
    Tween::DOLocalRotate(puff.transform(), {0, 0, 0}, 0);
    Vector3 d = shootPos->position() - puff.transform().position();
    // Points touching each other give a zero vector, and normalising that would divide by zero.
    // Otherwise the puff leaves at 3 units a second and lives 0.3 s, so it gets about 0.9 units
    // far if nothing else acts on it.
    if (glm::length(d) > 0) d = glm::normalize(d);
    if (auto* rb = puff.GetComponent<Rigidbody2D>()) rb->SetVelocity({3 * d.x, 3 * d.y});
    Destroy(puff, 0.3f);
  }
  Debug::Log("碰到云");
}

// The egg snaps into the bubble and rises with it, one unit a second.
void Egg::CatchInBubble(GameObject& touched) {
  Transform& t = transform();
  // Risen from where it snaps into the bubble, not from where it met it.
  float from = touched.transform().position().y;
  Tween::DOMove(t, touched.transform().position(), 0);
  // The bubble becomes a child after its position was read for the egg's move: from here on it
  // travels with the egg. Its own local move then centres it.
  touched.transform().SetParent(&t, true);
  Tween::DOLocalMove(touched.transform(), {0, 0, 0}, 0);
  RemoveOneHinge();
  // With the body frozen, physics does not pull against the tween that lifts the egg. A bubble at
  // height 2 carries it to 17 in 15 seconds.
  if (Rigidbody2D* rb = rig.get()) rb->constraints = RigidbodyConstraints2D::FreezeAll;
  Tween::DOMoveY(t, from + 15, 15).SetEase(Ease::Linear);
}

void Egg::OnMouseDown() {
  GameManager* gm = GameManager::instence.get();
  // A press counts only while the manager has isBubble set. The new bubble is not attached here:
  // CatchInBubble does that when the egg collides with a bubble object.
  if (!gm || !gm->isBubble) return;
  if (GameObject* tpl = Resources::LoadTemplate("bubble"))
    Instantiate(*tpl, transform().position(), Quaternion(1, 0, 0, 0));
  RemoveOneHinge();
}

Coroutine Egg::CountTime() {
  // Starting from 2, the count goes to 1, waits a second, goes to 0 and waits another, so the egg
  // has two seconds in which a failure can still spoil the win.
  while (gameTime >= 1) {
    --gameTime;
    co_await WaitForSeconds{1.f};
  }
  Debug::Log("时间少于0");
  // A failure during the countdown ends the win here, and the reload it scheduled stays pending.
  if (isFailed) {
    StopCoroutine("CountTime");
    co_return;
  }
  if (Transform* n = nest.get())
    if (Transform* complete = n->Find("complete")) {
      if (auto* ps = complete->GetComponent<ParticleSystem>()) ps->Play();
    }
  // The trial skin ends with the attempt, here on a win and in LoadScene on a reload.
  progress::TrySkin.Set(progress::kNoTrialSkin);
  SettleChicken(2);
  co_await WaitForSeconds{2.f};
  Debug::Log("胜利");
  // A failure after the countdown no longer counts: its reload would take
  // the victory panel away again.
  CancelInvoke("LoadScene");
  if (LevelOwner* level = LevelOwner::Current()) level->VicShow();
  StopCoroutine("CountTime");
}

void Egg::LoadScene() {
  progress::TrySkin.Set(progress::kNoTrialSkin);
  SceneManager::LoadSceneAsync(SceneManager::GetActiveScene().buildIndex);
}

void Egg::CloudRebound() {
  // Triggers the egg's own animator, whereas CloudPuff triggers the cloud's.
  if (auto* a = GetComponent<Animator>()) a->SetTrigger("Rebound");
}

NEST_COMPONENT(Egg, Behaviour) {
  t.Field("linkEndDistance", &Egg::linkEndDistance);
  t.Field("starNum", &Egg::starNum);
  // These strings are the ones given to Invoke, CancelInvoke, StartCoroutine and StopCoroutine
  // above, so a renamed method needs both places changed.
  t.Op("LoadScene", &Egg::LoadScene);
  t.Op("CloudRebound", &Egg::CloudRebound);
  t.Sequence("CountTime", &Egg::CountTime);
}

}  // namespace nest
