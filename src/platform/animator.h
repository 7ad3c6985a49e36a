// Animation state machines from data. An Animator plays a controller: named
// parameters (int, float, bool, trigger), states that each play a clip of
// key frames on the object and its children, transitions between states by
// parameter conditions or when a clip reaches a point, and hooks (classes
// derived from StateMachineBehaviour, bound by their registered name) called
// when a state is entered or left. The format is described in
// assets/animations/README.md.
//
// Rules:
// - Animators advance in the animation stage, after the tweens, so a clip
//   decides the properties it animates.
// - At most one transition fires per animator and frame. Transitions from
//   any state are tried first, then the current state's, in data order.
//   A trigger stays set until a transition that tests it fires (that uses
//   it up) or ResetTrigger clears it.
// - Switching the animator (or its object) on starts it again at its entry
//   state at the next animation stage, with its parameters as they are.
//   Switching it off calls no hook.
// - A state change calls the old state's exit hooks, then the new state's
//   enter hooks. A hook may set parameters, call Play, or switch the
//   animator off; a state change made by a hook wins over the one that
//   called it.
#pragma once
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/animator_controller.h"
#include "platform/coroutine.h"
#include "platform/object.h"

namespace nest {

class Animator;

// A hook attached to a state. Instances belong to their Animator (one per
// state and hook, made when first needed, fields from the data) and sit on
// no object of their own: act through the Animator they are handed.
class StateMachineBehaviour : public Behaviour {
 public:
  virtual void OnStateEnter(Animator&) {}
  virtual void OnStateExit(Animator&) {}
};

// ---------------------------------------------------------------- animator

class Animator : public Component {
 public:
  std::shared_ptr<AnimatorController> controller;
  float speed = 1;

  Animator() = default;
  // A copy plays the same controller with the same parameter values, from
  // its entry state, with hooks of its own.
  Animator(const Animator& o);
  ~Animator() override;

  void SetInteger(const std::string& name, int v);
  int GetInteger(const std::string& name) const;
  void SetFloat(const std::string& name, float v);
  float GetFloat(const std::string& name) const;
  void SetBool(const std::string& name, bool v);
  bool GetBool(const std::string& name) const;
  void SetTrigger(const std::string& name);
  void ResetTrigger(const std::string& name);
  bool HasParameter(const std::string& name) const;

  // Switches to a state now (exit and enter hooks run); its clip applies at
  // the next animation stage. Ignored while the animator is off.
  void Play(const std::string& state);
  // The state playing, or the entry state when the animator is about to start.
  std::string GetCurrentStateName() const;
  bool IsName(const std::string& state) const { return GetCurrentStateName() == state; }
  // Time in the current state in lengths of its clip (1 = the first end).
  float GetNormalizedTime() const;
  void SetController(std::shared_ptr<AnimatorController> c);

  void OnEnable() override;
  void OnDisable() override;

  // One animation stage of dt seconds (called by the engine).
  void Advance(float dt);
  // Every animator that is on, in the order they were switched on.
  static void AdvanceAll(float dt);

 private:
  struct Param {
    float f = 0;
    int i = 0;
    bool b = false;
  };
  void EnsureParams() const;
  Param* FindParam(const std::string& name, AnimatorParameterType want, bool numeric) const;
  void Warn(const std::string& key, const std::string& text) const;
  void ChangeState(int to);
  void CallHooks(int state, bool enter, unsigned gen);
  const AnimatorTransition* PickTransition() const;
  bool Passes(const AnimatorTransition& t) const;
  void Bind();
  void Sample();
  void FireEvents();
  float StateLength() const;

  mutable std::vector<Param> params_;
  // The controllers the values and hooks were made for, held so that a new
  // controller at a freed one's address is never taken for it.
  mutable std::shared_ptr<const AnimatorController> paramsFor_;
  mutable std::set<std::string> warned_;
  int state_ = -1;
  double time_ = 0;
  double eventsDoneTo_ = -1;
  bool pendingEntry_ = true;
  unsigned generation_ = 0;
  int changeDepth_ = 0;
  bool exiting_ = false;
  bool listed_ = false;
  std::vector<std::vector<std::shared_ptr<StateMachineBehaviour>>> hooks_;
  std::vector<bool> hooksMade_;
  std::shared_ptr<const AnimatorController> hooksFor_;
  std::vector<Ref<GameObject>> bound_;  // per curve of the current clip
};

}  // namespace nest
