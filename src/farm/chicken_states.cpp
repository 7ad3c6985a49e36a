/*
 * Turns the exits of animation states into the chickens' next move. When a play state ends, its
 * kind's text picks the slot in `ChickenMove`, and the chicken held there is sent back through
 * `ComeBack`. The other two hooks set "State" on all chickens at once, and waking also deals out
 * fresh targets.
 */
#include "farm/chicken_states.h"

#include "farm/build_chicken.h"
#include "farm/chicken_move.h"
#include "farm/each_chicken.h"
#include "platform/log.h"
#include "platform/registry.h"

namespace nest {

namespace {
// Writes to the animators directly, so path agents follow at the next `EachChicken::Update`, not
// at once.
void SetEveryChicken(int state) {
  if (!BuildChicken::instence || !BuildChicken::instence->allChickens) {
    Debug::LogWarning("chicken states: no feeding clock with \"allChickens\"");
    return;
  }
  Transform& all = *BuildChicken::instence->allChickens;
  for (int i = 0; i < all.childCount(); ++i)
    if (auto* a = all.GetChild(i).GetComponent<Animator>()) a->SetInteger("State", state);
}

const char* PlayLog(const std::string& kind) {
  if (kind == "Slide") return "滑滑梯";
  if (kind == "Trampoline") return "蹦床";
  if (kind == "Treadmill") return "跑步机";
  if (kind == "SwimmingPool") return "游泳池";
  if (kind == "Seesaw") return "跷跷板";
  return "";
}
}  // namespace

void EndOfChickenPlay::OnStateExit(Animator&) {
  type = EnumName(animaState);
  ChickenMove* move = ChickenMove::instence.get();
  Ref<GameObject>* slot = move ? move->SlotOf(type) : nullptr;
  if (!slot) {
    if (!move) Debug::LogWarning("EndOfChickenPlay: no roaming controller; \"" + type + "\" gives no chicken back");
    return;
  }
  EachChicken* chicken = *slot ? (*slot)->GetComponent<EachChicken>() : nullptr;
  // The slot keeps its last chicken after the release: a play state left
  // again without a new visitor must not pull that chicken off its walk.
  if (!chicken || !chicken->animaChicken) {
    Debug::LogWarning("EndOfChickenPlay: \"" + type + "\" was left with no chicken playing on it");
    return;
  }
  // This clears `animaChicken`, so a further exit without a new visitor stops at the check above.
  chicken->ComeBack();
  Debug::Log(PlayLog(type));
}

void WakeUpState::OnStateExit(Animator&) {
  // State 1 lets the agents move; the targets dealt next give them somewhere to go and restart
  // arrival tests that had stopped.
  SetEveryChicken(1);
  if (ChickenMove::instence)
    ChickenMove::instence->SetTargetPoint(true, nullptr);
  else
    Debug::LogWarning("WakeUpState: no roaming controller to hand out targets");
}

// With State 0, `EachChicken::Update` keeps the agents stopped.
void SleepState::OnStateExit(Animator&) {
  SetEveryChicken(0);
  Debug::Log("结束");
}

NEST_COMPONENT(EndOfChickenPlay, StateMachineBehaviour) { t.Field("animaState", &EndOfChickenPlay::animaState); }
NEST_COMPONENT(WakeUpState, StateMachineBehaviour) {}
NEST_COMPONENT(SleepState, StateMachineBehaviour) {}

}  // namespace nest
