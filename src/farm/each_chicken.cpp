/*
 * Runs one chicken's cycle of walking, arriving, and then standing or playing. `ChickenMove` sets
 * `target`, and a repeating test measures the distance to it. On arrival the chicken either stands
 * for a while or hides itself and lets the facility's figure play in its place until `ComeBack`
 * reverses that. Both ways lead to `Reset`, which decides from the feeding clock whether to walk
 * on, rest or stand. `animaChicken` is set exactly while the chicken plays, and `ChickenMove` and
 * the play state's hook rely on that.
 */
#include "farm/each_chicken.h"

#include <cmath>
#include <string>

#include "farm/build_chicken.h"
#include "farm/build_manager.h"
#include "farm/chicken_move.h"
#include "platform/boot_state.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/registry.h"

namespace nest {

Ref<BuildingChicken> BuildingChicken::instence;
NEST_BOOT_RESET(BuildingChicken::instence = {});
Ref<EachChicken> EachChicken::instence;
NEST_BOOT_RESET(EachChicken::instence = {});

void BuildingChicken::Awake() {
  if (!instence) instence = Ref<BuildingChicken>(this);
}

void EachChicken::Awake() {
  // With several chickens this is whichever woke first, so it does not lead to a particular one.
  if (!instence) instence = Ref<EachChicken>(this);
}

void EachChicken::Start() {
  animator = Ref<Animator>(GetComponent<Animator>());
  if (!aiPath) aiPath = Ref<PathAgent>(GetComponent<PathAgent>());
  // One figure serves every look: the chicken wears its own pictures.
  Dress(gameObject());
  // The test may start before a target exists; it then returns early and keeps repeating until one
  // is set.
  WatchArrival(0.f);
}

void EachChicken::Update() {
  // The chicken walks only while its state machine says it walks: eating,
  // standing and resting chickens keep their place.
  if (aiPath && animator) aiPath->isStopped = animator->GetInteger("State") != 1;
}

Animator* EachChicken::Machine() const { return animator ? animator.get() : GetComponent<Animator>(); }

void EachChicken::WatchArrival(float delay) {
  // Without the cancel, a second call would leave two repeating tests running side by side.
  CancelInvoke("ReachedEndOfPath");
  InvokeRepeating("ReachedEndOfPath", delay, 1.f);
}

void EachChicken::SetState(int state) {
  if (Animator* a = Machine()) a->SetInteger("State", state);
  // Stop (or start) at once: the agent may move before this frame's Update.
  if (aiPath) aiPath->isStopped = state != 1;
}

int EachChicken::LookIndex() const {
  // The digit that ends the look's text.
  std::string look = EnumName(chickenType);
  char d = look.empty() ? '0' : look.back();
  // "chicken2" gives 2; a text ending in anything but a digit falls back to 0.
  return d >= '0' && d <= '9' ? d - '0' : 0;
}

void EachChicken::Dress(GameObject& figure) const {
  size_t d = size_t(LookIndex());
  auto pick = [d](const std::vector<std::shared_ptr<Sprite>>& pictures) {
    // A picture array too short for this look gives null, and the part then keeps the sprite it
    // has.
    return d < pictures.size() ? pictures[d] : nullptr;
  };
  for (Transform* part : figure.GetComponentsInChildren<Transform>(true)) {
    const std::string& n = part->gameObject().name;
    std::shared_ptr<Sprite> s;
    if (n == "body")
      s = pick(body);
    else if (n == "wing" || n == "wing (1)")
      s = pick(wing);
    else if (n == "head")
      s = pick(head);
    else
      continue;
    auto* r = part->GetComponent<SpriteRenderer>();
    if (r && s) r->sprite = s;
  }
}

// Between -0.01 and 0.01 the chicken keeps its last facing, so a nearly still agent does not make
// it flip back and forth.
void EachChicken::ChickenDirection() {
  if (!aiPath) return;
  float x = aiPath->desiredVelocity().x;
  if (x >= 0.01f)
    transform().SetLocalEulerAngles({0, 0, 0});
  else if (x <= -0.01f)
    transform().SetLocalEulerAngles({0, 180, 0});
}

void EachChicken::Stand() {
  SetState(2);
  Invoke("Reset", kStandSeconds);
}

void EachChicken::ReachedEndOfPath() {
  if (!target) return;
  ChickenDirection();
  // Straight-line distance in x and y: offsets of 0.06 and 0.08 make 0.1 and count as arrived.
  Vector3 here = transform().position(), there = target->position();
  // A hair of slack so that a chicken set exactly 0.1 away counts as there.
  if (std::hypot(here.x - there.x, here.y - there.y) > kArrival + 1e-5f) return;
  // One arrival is handled once; the test starts again through `WatchArrival` when a new walk
  // begins.
  CancelInvoke("ReachedEndOfPath");

  auto* point = target->GetComponent<BuildType>();
  std::string kind = EnumName(point ? point->buildType : BuildTypes::Walk);
  if (!point) Debug::LogWarning("EachChicken: target \"" + target->gameObject().name + "\" has no BuildType");
  if (kind == "Walk") {
    Debug::Log("目的地不是设施");
    Stand();
    return;
  }

  Transform* facility = nullptr;
  if (BuildManager::instence && BuildManager::instence->allBuild)
    facility = BuildManager::instence->allBuild->Find(kind);
  else
    Debug::LogWarning("EachChicken: no build manager with \"allBuild\"; \"" + kind + "\" counts as not built");
  // The first active child of the first two decides the variant, so 0 wins if both are on; -1
  // means that neither is.
  int v = -1;
  if (facility && facility->childCount() > 0 && facility->GetChild(0).gameObject().activeSelf())
    v = 0;
  else if (facility && facility->childCount() > 1 && facility->GetChild(1).gameObject().activeSelf())
    v = 1;
  if (v < 0) {
    Debug::Log("设施还没建");
    Stand();
    return;
  }

  // One chicken plays on a facility at a time: a second one arriving would
  // take over the slot and the figure, and the first would never come back.
  ChickenMove* move = ChickenMove::instence.get();
  Ref<GameObject>* slot = move ? move->SlotOf(kind) : nullptr;
  // A slot still names its last visitor after the play is over, so the other chicken's
  // `animaChicken` tells whether the facility is really taken.
  if (EachChicken* other = slot && *slot ? (*slot)->GetComponent<EachChicken>() : nullptr;
      other && other != this && other->animaChicken) {
    Debug::Log("设施正被占用");
    Stand();
    return;
  }

  GameObject& variant = facility->GetChild(v).gameObject();
  auto* building = variant.GetComponent<BuildingChicken>();
  auto* machine = variant.GetComponent<Animator>();
  // Everything the play needs is checked before anything is changed, so a chicken turned away here
  // has nothing to undo.
  if (!building || !building->chicken || !machine) {
    Debug::LogWarning("EachChicken: \"" + kind + "\" variant " + std::to_string(v) +
                      " has no chicken figure or state machine; the chicken stands");
    Stand();
    return;
  }
  // Remembered so that `ComeBack` enables the button of this same variant, even if another one has
  // been put up since.
  buildButton = Ref<BuildingChicken>(building);
  if (building->upButton) building->upButton->interactable = false;
  animaChicken = building->chicken;

  if (slot) *slot = Ref<GameObject>(&gameObject());
  // The trigger is the kind's own text, except for the two kinds with one animation per variant:
  // there variant 0 takes the name ending in 1, and variant 1 the one ending in 2.
  std::string trigger = kind;
  if (kind == "Slide") {
    Debug::Log("滑滑梯");
    transform().SetLocalEulerAngles({0, 0, 0});
  } else if (kind == "Trampoline") {
    transform().SetLocalEulerAngles({0, 180, 0});
    Debug::Log("蹦床");
    trigger = v == 0 ? "Trampoline1" : "Trampoline2";
  } else if (kind == "Treadmill") {
    transform().SetLocalEulerAngles({0, 0, 0});
    Debug::Log("跑步机");
    trigger = v == 0 ? "Treadmill1" : "Treadmill2";
  } else if (kind == "SwimmingPool") {
    transform().SetLocalEulerAngles({0, 0, 0});
    Debug::Log("游泳池");
  } else {
    transform().SetLocalEulerAngles({0, 180, 0});
    Debug::Log("跷跷板");
  }

  GameObject& figure = *animaChicken;
  // Dressed while still hidden, so the figure does not appear in the previous visitor's pictures.
  Dress(figure);
  gameObject().SetActive(false);
  figure.SetActive(true);
  // The state machine belongs to the variant, not to the chicken, so hiding the chicken does not
  // stop the play.
  machine->SetTrigger(trigger);
}

void EachChicken::ComeBack() {
  gameObject().SetActive(true);
  if (animaChicken) animaChicken->SetActive(false);
  if (buildButton && buildButton->upButton) buildButton->upButton->interactable = true;
  // Marks the chicken as free before `Reset` may send it walking; the facility accepts another
  // visitor from here on.
  animaChicken = {};
  Reset();
}

void EachChicken::Reset() {
  // Without a feeding clock there is no time left: the chicken stands.
  if (!BuildChicken::instence) Debug::LogWarning("EachChicken: no feeding clock; the chicken stands");
  int left = BuildChicken::instence ? BuildChicken::instence->gameTime : 0;
  // At exactly 25 seconds left the chicken stands; at 26 it walks if "isFeed" is nonzero and rests
  // otherwise.
  if (left > kLastSeconds && PlayerPrefs::GetInt("isFeed", 0) != 0) {
    if (ChickenMove::instence)
      ChickenMove::instence->SetTargetPoint(false, &transform());
    else
      Debug::LogWarning("EachChicken: no roaming controller to ask for a target");
    // The target is requested first, so the agent is released towards the new point, not the old
    // one.
    SetState(1);
    WatchArrival(1.f);
  } else if (left > kLastSeconds) {
    CancelInvoke("ReachedEndOfPath");
    SetState(0);
  } else {
    // Neither this branch nor the resting one schedules another `Reset`; a later `SetTargetPoint`
    // for all chickens restarts the arrival test.
    CancelInvoke("ReachedEndOfPath");
    SetState(2);
  }
}

NEST_COMPONENT(BuildingChicken, Behaviour) {
  t.Field("chicken", &BuildingChicken::chicken);
  t.Field("upButton", &BuildingChicken::upButton);
}

NEST_COMPONENT(EachChicken, Behaviour) {
  t.Field("aiPath", &EachChicken::aiPath);
  t.Field("chickenType", &EachChicken::chickenType);
  t.Field("body", &EachChicken::body);
  t.Field("wing", &EachChicken::wing);
  t.Field("head", &EachChicken::head);
  // These two names are the strings passed to `Invoke`, `InvokeRepeating` and `CancelInvoke`
  // above, so a rename has to cover both places.
  t.Op("ReachedEndOfPath", &EachChicken::ReachedEndOfPath);
  t.Op("Reset", &EachChicken::Reset);
}

}  // namespace nest
