// Hooks on animation states that close the farm's loops: a facility's play
// animation gives its chicken back; the chickens' eating sets them all
// walking; their end of day lets them rest.
#pragma once
#include <array>
#include <string>

#include "platform/animator.h"
#include "platform/field_codec.h"

namespace nest {

enum class animaChickenState { SwimmingPool = 0, Trampoline = 1, Seesaw = 2, Treadmill = 3, Slide = 4 };
template <>
struct EnumNames<animaChickenState> {
  static constexpr std::array names{"SwimmingPool", "Trampoline", "Seesaw", "Treadmill", "Slide"};
};

class EndOfChickenPlay : public StateMachineBehaviour {
 public:
  animaChickenState animaState = animaChickenState::SwimmingPool;
  std::string type;
  void OnStateExit(Animator&) override;
};

class WakeUpState : public StateMachineBehaviour {
 public:
  void OnStateExit(Animator&) override;
};

class SleepState : public StateMachineBehaviour {
 public:
  void OnStateExit(Animator&) override;
};

}  // namespace nest
