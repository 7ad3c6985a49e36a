/*
 * Runs the level egg through hanging, flying in a bubble, and ending either broken or in the nest.
 * Contacts and taps switch between these states, which live in isFly, bubble, rig and the
 * capsule's trigger flag; FixedUpdate moves the egg while isFly is set. The trigger flag also
 * decides whether a contact arrives in OnTriggerEnter2D or OnCollisionEnter2D, which is why both
 * handle many of the same obstacles. Failures set isFailed and schedule LoadScene, which refuses
 * to reload without it; EnterNest strips the egg of its physics and leaves the win to TouchNest.
 */
#include "egg/egg_new.h"

#include <glm/glm.hpp>

#include "egg/game_manager.h"
#include "egg/type_const.h"
#include "level/level_owner.h"
#include "level/progress.h"
#include "menu/sound_manager.h"
#include "platform/animator.h"
#include "platform/boot_state.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/registry.h"
#include "platform/render.h"
#include "platform/render_tween.h"
#include "platform/resources.h"
#include "platform/scene.h"
#include "platform/tween.h"
#include "rope/runtime_rope.h"

namespace nest {

Ref<EggNew> EggNew::instence;
// The failure count is static so that it outlives the scene reload after each failure; LoadScene
// builds on that.
NEST_BOOT_RESET(EggNew::instence = {}; EggNew::failedTimes = 0);

namespace {
void Play(const char* name) {
  // With no sound manager present the game just stays silent.
  if (SoundManager* s = SoundManager::SoundInhere.get()) s->PlaySound(name);
}

Animator* AnimatorOf(Transform* t) {
  // Null passes straight through, so TouchNest can hand over a nest reference that may be empty.
  if (!t) return nullptr;
  if (auto* a = t->GetComponent<Animator>()) return a;
  return t->gameObject().GetComponentInChildren<Animator>(true);
}

// Stops the walk where the chicken stands and tells its animation the outcome.
void SettleChicken(int settle) {
  // ChickenCryFailed sends 1 and TouchNest sends 2. The walk's tween is killed first, so the
  // chicken no longer moves while the outcome plays.
  GameManager* gm = GameManager::instence.get();
  if (!gm) return;
  Transform* c = gm->walkChicken.get();
  if (!c) return;
  Tween::Kill(c->gameObject());
  if (Animator* a = AnimatorOf(c)) a->SetInteger("settle", settle);
}
}  // namespace

void EggNew::Awake() {
  if (!instence) instence = Ref<EggNew>(this);
  // Nearer the camera than the rope links inside it, so a tap finds the egg.
  Vector3 p = transform().localPosition;
  if (p.z > -0.1f) transform().localPosition.z = -0.1f;
}

void EggNew::Start() {
  rig = Ref<Rigidbody2D>(GetComponent<Rigidbody2D>());
  // A sibling named "Nest" is the first guess; EnterNest replaces it with the nest actually
  // touched.
  if (Transform* p = transform().parent())
    if (Transform* n = p->Find("Nest")) Nest = Ref<Transform>(n);
}

CapsuleCollider2D* EggNew::Capsule() const { return GetComponent<CapsuleCollider2D>(); }

void EggNew::SetCapsuleTrigger(bool trigger) {
  // Bubbles make the capsule a sensor, and popping one by a tap makes it solid again.
  if (auto* c = Capsule()) c->isTrigger = trigger;
}

void EggNew::FixedUpdate() {
  if (!isFly) return;
  Rigidbody2D* rb = rig.get();
  if (!rb) return;
  Vector2 p = rb->position();
  // The step is per physics tick and dir is not normalised: with dir (0, 1) the egg rises 0.1
  // units a tick, with (0, 2) twice that.
  rb->MovePosition({p.x + 0.1f * dir.x, p.y + 0.1f * dir.y});
}

void EggNew::DropLooseJoints() {
  // Drops joints whose rope body is gone; those still tied to a link stay and keep holding the
  // egg.
  for (auto* j : gameObject().GetComponents<DistanceJoint2D>())
    if (!j->connectedBody) DestroyImmediate(*j);
}

void EggNew::Break() {
  // The pieces come apart after half a second and the scene reloads after three. LoadScene returns
  // early unless isFailed is set, so a caller must set it, before or right after this call, or the
  // level stays with a hidden egg.
  ChickenCryFailed();
  gameObject().SetActive(false);
  if (GameObject* tpl = Resources::LoadTemplate("egg_break"))
    eggBreak = Ref<GameObject>(&Instantiate(*tpl, transform().position(), Quaternion(1, 0, 0, 0)));
  Invoke("FailedEggBreak", 0.5f);
  Invoke("LoadScene", 3.f);
}

void EggNew::CatchInBubble(GameObject& touched) {
  // When the touched collider has a parent, that parent is taken as the whole bubble.
  Transform* parent = touched.transform().parent();
  GameObject& b = parent ? parent->gameObject() : touched;
  // The bubble the egg already carries, met again as it is taken along.
  if (bubble.get() == &b) return;
  // An egg already flying swaps bubbles: the old one is destroyed so that it does not carry two.
  if (isFly)
    if (GameObject* old = bubble.get()) Destroy(*old);
  DropLooseJoints();
  bubble = Ref<GameObject>(&b);
  if (Rigidbody2D* rb = rig.get()) rb->constraints = RigidbodyConstraints2D::FreezeRotation;
  isFly = true;
  b.transform().SetParent(&transform(), true);
  Tween::DOLocalMove(b.transform(), {0, 0, 0}, 0);
  // As a sensor the egg meets obstacles in OnTriggerEnter2D, where isFly spares it from hard wood.
  SetCapsuleTrigger(true);
}

void EggNew::CloudPuff(GameObject& touched, float v) {
  Transform& t = touched.transform();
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
    // Guards against normalising a zero vector. The trigger path passes v = 4 and the collision
    // path 3, so over its 0.3 s the puff covers about 1.2 or 0.9 units if nothing else acts on it.
    if (glm::length(d) > 0) d = glm::normalize(d);
    if (auto* rb = puff.GetComponent<Rigidbody2D>()) rb->SetVelocity({v * d.x, v * d.y});
    Destroy(puff, 0.3f);
  }
  Debug::Log("碰到云");
}

void EggNew::PopBubble() {
  // Clearing this stops the steps in FixedUpdate, and the body is left with only its rotation
  // frozen, so it can fall. The bubble reference is still set on return: both callers reset it
  // themselves.
  isFly = false;
  if (Rigidbody2D* rb = rig.get()) {
    rb->constraints = RigidbodyConstraints2D::FreezeAll;
    rb->constraints = RigidbodyConstraints2D::FreezeRotation;
  }
  Play("bubbleBow");
  // Child 0 is taken to be the burst animation, and HideBubble hides that same child half a second
  // later. Whatever is parented to the egg must not end up before it.
  if (transform().childCount() > 0) {
    GameObject& burst = transform().GetChild(0).gameObject();
    burst.SetActive(true);
    if (auto* a = burst.GetComponent<Animator>()) a->SetTrigger("bubbleBlow");
  }
  Invoke("HideBubble", 0.5f);
  if (GameObject* b = bubble.get()) Destroy(*b);
}

void EggNew::EnterNest(GameObject& nest) {
  // The bubble is popped while rig still exists, because PopBubble sets constraints on the body.
  if (isFly && bubble) {
    Debug::Log("泡泡不为空");
    PopBubble();
    bubble.reset();
  }
  Nest = Ref<Transform>(&nest.transform());
  if (Animator* a = AnimatorOf(&nest.transform())) a->SetTrigger("Open");
  // Joints go before the body they act on.
  for (auto* j : gameObject().GetComponents<DistanceJoint2D>()) DestroyImmediate(*j);
  if (Rigidbody2D* rb = GetComponent<Rigidbody2D>()) DestroyImmediate(*rb);
  // An empty rig marks the egg as nested: OnMouseUp and FixedUpdate both return early on it.
  rig.reset();
  // World position is kept, so TouchNest's local moves start from where the egg touched and lead
  // to the nest's origin.
  transform().SetParent(&nest.transform(), true);
  StartCoroutine(TouchNest(), "TouchNest");
  Debug::Log("到达窝点");
}

void EggNew::OnTriggerEnter2D(Collider2D& other) {
  GameObject& o = other.gameObject();
  auto* tc = o.GetComponent<TypeConst>();
  if (!tc) return;
  switch (tc->obstacleType) {
    case ObstacleType::Nail: {
      // The nail loses its range circle and so catches the egg just once, even when there is no
      // rope to create.
      if (auto* range = o.GetComponent<CircleCollider2D>()) Destroy(*range);
      if (RuntimeRope* rr = RuntimeRope::runRope.get()) {
        rr->pointA = Ref<Transform>(&o.transform());
        rr->pointB = Ref<Transform>(&transform());
        rr->CreateRope();
      }
      if (Transform* ring = o.transform().Find("lineRange"))
        if (auto* sr = ring->GetComponent<SpriteRenderer>()) DOFade(*sr, 0, 2).SetEase(Ease::Linear);
      break;
    }
    case ObstacleType::Star:
      Play("getStar");
      ++starNum;
      if (GameObject* tpl = Resources::LoadTemplate("StarExplosion"))
        Instantiate(*tpl, o.transform().position(), Quaternion(1, 0, 0, 0));
      Destroy(o);
      break;
    case ObstacleType::Failed:
      // Later entries are ignored; otherwise the sounds would repeat and a second reload be
      // scheduled.
      if (isFailed) break;
      isFailed = true;
      ChickenCryFailed();
      Invoke("LoadScene", 3.f);
      Debug::Log("重玩");
      break;
    case ObstacleType::HardWood:
      // Both sides turn solid, so a flying egg is held up by the wood. The collision that may
      // follow spares it as well while isFly is set.
      if (auto* c = o.GetComponent<CapsuleCollider2D>()) c->isTrigger = false;
      SetCapsuleTrigger(false);
      if (isFly) break;
      Break();
      // Setting this after Break is early enough, as LoadScene reads it three seconds later.
      isFailed = true;
      break;
    case ObstacleType::Bubble:
      CatchInBubble(o);
      break;
    case ObstacleType::CloudSpring:
      SetCapsuleTrigger(false);
      CloudPuff(o, 4);
      break;
    // Unlike hard wood, this breaks the egg even inside a bubble.
    case ObstacleType::DownWood:
      isFailed = true;
      SetCapsuleTrigger(false);
      Break();
      break;
    case ObstacleType::Nest:
      EnterNest(o);
      break;
    default:
      break;
  }
}

void EggNew::OnCollisionEnter2D(Collision2D& c) {
  if (!c.collider) return;
  GameObject& o = c.collider->gameObject();
  auto* tc = o.GetComponent<TypeConst>();
  if (!tc) return;
  Debug::Log(std::string("鸡蛋Collision碰到") + ObstacleName(tc->obstacleType));
  switch (tc->obstacleType) {
    case ObstacleType::HardWood:
      // A set isBubble0 spares the egg just as flying does, until HideBubble clears it half a
      // second after a pop.
      if (isFly || isBubble0) {
        Debug::Log(std::string("Bubble0") + (isBubble0 ? "True" : "False"));
        break;
      }
      Debug::Log("碎裂");
      isFailed = true;
      Break();
      break;
    case ObstacleType::CloudSpring:
      CloudPuff(o, 3);
      break;
    case ObstacleType::DownWood:
      isFailed = true;
      Break();
      break;
    case ObstacleType::Bubble:
      CatchInBubble(o);
      break;
    default:
      break;
  }
}

// ---------------------------------------------------------------- outcomes

Coroutine EggNew::TouchNest() {
  // An egg that failed before reaching the nest gets no win. Otherwise it centres and shrinks to
  // 0.8 until 0.5 s, sinks and vanishes until 1 s, the nest closes, the chicken settles at 2 s and
  // the victory panel comes at 3.5 s.
  if (isFailed) co_return;
  Play("hole");
  Transform& t = transform();
  Tween::DOScale(t, 0.8f, 0.5f).SetEase(Ease::Linear);
  Tween::DOLocalMove(t, {0, 0, 0}, 0.5f).SetEase(Ease::Linear);
  co_await WaitForSeconds{0.5f};
  Tween::DOLocalMove(t, {0, -0.7f, 0}, 0.5f).SetEase(Ease::Linear);
  Tween::DOScale(t, 0.f, 0.5f).SetEase(Ease::Linear);
  co_await WaitForSeconds{0.5f};
  if (Animator* a = AnimatorOf(Nest.get())) a->SetTrigger("Close");
  co_await WaitForSeconds{1.f};
  Play("winChicken");
  SettleChicken(2);
  Play("transport");
  // The transition egg is optional. Its first child slides for one second within the 1.5 s wait,
  // then the whole object is hidden before the panel shows.
  Transform* te = Nest ? Nest->Find("TransitionEgg") : nullptr;
  if (te && te->childCount() > 0) Tween::DOLocalMoveX(te->GetChild(0), 3.2f, 1).SetEase(Ease::Linear);
  co_await WaitForSeconds{1.5f};
  Debug::Log("胜利");
  if (te) te->gameObject().SetActive(false);
  progress::TrySkin.Set(progress::kNoTrialSkin);
  if (LevelOwner* level = LevelOwner::Current()) level->VicShow();
}

void EggNew::ChickenCryFailed() {
  Play("lost");
  Play("failed");
  Play("eggBreak");
  SettleChicken(1);
}

void EggNew::FailedEggBreak() {
  // Empty when the egg_break template could not be loaded in Break.
  GameObject* eb = eggBreak.get();
  if (!eb) return;
  // The animator is switched off so that it does not compete with physics for the pieces'
  // positions.
  if (auto* a = eb->GetComponent<Animator>()) a->SetEnabled(false);
  Transform& t = eb->transform();
  // At most nine children become falling pieces; a template with four stops after four.
  for (int i = 0; i < 9 && i < t.childCount(); ++i) {
    GameObject& piece = t.GetChild(i).gameObject();
    piece.AddComponent<Rigidbody2D>();
    auto& poly = piece.AddComponent<PolygonCollider2D>();
    // The outline drawn by the piece's picture, when the template gives it.
    if (auto* outline = piece.GetComponent<PieceOutline>()) poly.points = outline->points;
  }
}

void EggNew::LoadScene() {
  if (!isFailed) return;
  ++failedTimes;
  // The ad is due on each third failure: counts 1 and 2 give false, 3 gives true, 4 clears it
  // again and 6 sets it once more.
  LevelOwner::SetAdDue(failedTimes > 0 && failedTimes % 3 == 0);
  progress::TrySkin.Set(progress::kNoTrialSkin);
  SceneManager::LoadSceneAsync(SceneManager::GetActiveScene().buildIndex);
}

void EggNew::HideBubble() {
  // Invoked by PopBubble once the burst has had its half second.
  if (transform().childCount() > 0) transform().GetChild(0).gameObject().SetActive(false);
  isBubble0 = false;
}

// A tap on the egg: pop its bubble, or wrap it in one when the tool is armed.
void EggNew::OnMouseUp() {
  if (!rig) return;  // in the nest: nothing to do
  if (bubble) {
    PopBubble();
    StartCoroutine(EggFall(), "EggFall");
    SetCapsuleTrigger(false);
    // Reset last, since PopBubble needs the reference to destroy the bubble.
    bubble.reset();
    return;
  }
  GameManager* gm = GameManager::instence.get();
  if (!gm || !gm->isBubble) return;
  Play("clickBubble");
  // The list is rebuilt from the joints that still hold a rope; loose ones are removed, as in
  // DropLooseJoints.
  distanceJoints.clear();
  for (auto* j : gameObject().GetComponents<DistanceJoint2D>()) {
    if (!j->connectedBody)
      DestroyImmediate(*j);
    else
      distanceJoints.emplace_back(j);
  }
  if (GameObject* tpl = Resources::LoadTemplate("bubble")) {
    GameObject& b = Instantiate(*tpl, transform().position(), Quaternion(1, 0, 0, 0));
    bubble = Ref<GameObject>(&b);
    b.transform().SetParent(&transform(), true);
    Tween::DOLocalMove(b.transform(), {0, 0, 0}, 0);
  }
  if (Rigidbody2D* rb = rig.get()) rb->constraints = RigidbodyConstraints2D::FreezeRotation;
  isFly = true;
  StartCoroutine(EggFall(), "EggFall");
  SetCapsuleTrigger(true);
}

namespace {
// The link colliders of the rope a joint hangs from.
std::vector<BoxCollider2D*> LinkBoxes(DistanceJoint2D& j) {
  // The linked body's parent is taken as the rope, and its children with a box collider as links.
  // A loose joint or a body without a parent gives an empty list.
  std::vector<BoxCollider2D*> out;
  Rigidbody2D* body = j.connectedBody.get();
  if (!body) return out;
  Transform* holder = body->transform().parent();
  if (!holder) return out;
  for (int i = 0; i < holder->childCount(); ++i)
    if (auto* box = holder->GetChild(i).GetComponent<BoxCollider2D>()) out.push_back(box);
  return out;
}
}  // namespace

// While the bubble changes, the links of the ropes still holding the egg are
// solid for a second. Afterwards each gets back the setting it had, so the
// rope can still be cut (its end links stay sensors, its middle links solid).
Coroutine EggNew::EggFall() {
  // An egg no longer tied to any rope has no links to make solid.
  if (gameObject().GetComponents<DistanceJoint2D>().empty()) co_return;
  distanceJoints.clear();
  std::vector<std::pair<Ref<BoxCollider2D>, bool>> before;
  for (auto* j : gameObject().GetComponents<DistanceJoint2D>()) {
    distanceJoints.emplace_back(j);
    for (BoxCollider2D* box : LinkBoxes(*j)) {
      // The old setting is saved before it is overwritten. It is kept with a Ref because a link
      // may be destroyed during the one second wait, and the restoring loop skips those that are
      // gone.
      before.emplace_back(Ref<BoxCollider2D>(box), box->isTrigger);
      box->isTrigger = false;
    }
  }
  co_await WaitForSeconds{1.f};
  for (auto& [ref, wasTrigger] : before)
    if (BoxCollider2D* box = ref.get()) box->isTrigger = wasTrigger;
}

// Registering the field lets a template supply the outline that FailedEggBreak copies into the
// piece's collider.
NEST_COMPONENT(PieceOutline, Component) { t.Field("points", &PieceOutline::points); }

NEST_COMPONENT(EggNew, Behaviour) {
  t.Field("dir", &EggNew::dir);
  t.Field("starNum", &EggNew::starNum);
  // FailedEggBreak, LoadScene and HideBubble are reached through Invoke by these exact strings, so
  // renaming a method means changing its Invoke calls too.
  t.Op("ChickenCryFailed", &EggNew::ChickenCryFailed);
  t.Op("FailedEggBreak", &EggNew::FailedEggBreak);
  t.Op("LoadScene", &EggNew::LoadScene);
  t.Op("HideBubble", &EggNew::HideBubble);
  t.Sequence("TouchNest", &EggNew::TouchNest);
  t.Sequence("EggFall", &EggNew::EggFall);
}

}  // namespace nest
