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
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/coroutine.h"
#include "platform/field_codec.h"
#include "platform/math.h"
#include "platform/object.h"

namespace nest {

class Animator;
struct TypeInfo;

// A hook attached to a state. Instances belong to their Animator (one per
// state and hook, made when first needed, fields from the data) and sit on
// no object of their own: act through the Animator they are handed.
class StateMachineBehaviour : public Behaviour {
 public:
  virtual void OnStateEnter(Animator&) {}
  virtual void OnStateExit(Animator&) {}
};

// ---------------------------------------------------------------- properties

enum class AnimatedKind { Float, Vector, Bool, String };
using AnimatedValue = std::variant<float, Vector3, bool, std::string>;

// What clips can animate, by property name. The transform and "active" are
// built in; components register theirs ("opacity", "sprite",
// "SpriteRenderer.color.a", ...) from a static initialiser:
//   static const bool reg = AnimationProperties::RegisterFloat("opacity",
//       [](GameObject& o, float a) { if (auto* r = o.GetComponent<SpriteRenderer>()) r->color.a = a; });
// The setter gets the object the curve's path names and finds its own
// component there; an object without one is simply left alone.
class AnimationProperties {
 public:
  struct Binding {
    AnimatedKind kind;
    std::function<void(GameObject&, const AnimatedValue&)> set;
  };
  static bool RegisterFloat(const std::string& name, std::function<void(GameObject&, float)> set);
  static bool RegisterVector3(const std::string& name, std::function<void(GameObject&, const Vector3&)> set);
  static bool RegisterBool(const std::string& name, std::function<void(GameObject&, bool)> set);
  static bool RegisterString(const std::string& name, std::function<void(GameObject&, const std::string&)> set);
  static const Binding* Find(const std::string& name);
};

// ---------------------------------------------------------------- controller

enum class AnimatorParameterType { Float, Int, Bool, Trigger };
template <>
struct EnumNames<AnimatorParameterType> {
  static constexpr std::array names{"Float", "Int", "Bool", "Trigger"};
};
enum class AnimatorConditionMode { If, IfNot, Greater, Less, Equals, NotEqual };
template <>
struct EnumNames<AnimatorConditionMode> {
  static constexpr std::array names{"If", "IfNot", "Greater", "Less", "Equals", "NotEqual"};
};

struct AnimationClip {
  struct Key {
    float time;
    AnimatedValue value;
  };
  struct Curve {
    std::string path;  // "" is the animator's own object
    std::string property;
    const AnimationProperties::Binding* binding = nullptr;
    std::vector<Key> keys;  // by time
  };
  struct Event {
    float time;
    std::string op;  // an operation of a component on the animator's object
    nlohmann::json arg;
  };
  float length = 0;
  bool loop = false;
  std::vector<Curve> curves;
  std::vector<Event> events;

  // Numbers and vectors between keys are linear; bools and texts hold the
  // value of the last key passed. Before the first key: the first value.
  static AnimatedValue Sample(const Curve& c, float time);
};

struct AnimatorCondition {
  int parameter = 0;
  AnimatorConditionMode mode = AnimatorConditionMode::If;
  float threshold = 0;
};

struct AnimatorTransition {
  int to = 0;
  std::vector<AnimatorCondition> conditions;
  bool hasExitTime = false;
  float exitTime = 1;                // normalised time of the source state (1 = its clip's end)
  bool canTransitionToSelf = false;  // from any state only
};

struct AnimatorState {
  std::string name;
  float speed = 1;
  std::shared_ptr<const AnimationClip> clip;  // may be null: an empty state
  float length = 0;                           // an empty state's length
  std::vector<AnimatorTransition> transitions;
  struct Hook {
    const TypeInfo* type;
    nlohmann::json fields;
  };
  std::vector<Hook> hooks;
};

struct AnimatorParameter {
  std::string name;
  AnimatorParameterType type = AnimatorParameterType::Int;
  float defaultFloat = 0;
  int defaultInt = 0;
  bool defaultBool = false;
};

class AnimatorController {
 public:
  std::string source;  // the file, or the data that held it, for messages
  std::vector<AnimatorParameter> parameters;
  std::vector<AnimatorState> states;
  std::vector<AnimatorTransition> anyState;
  int entry = 0;

  int FindState(const std::string& name) const;
  int FindParameter(const std::string& name) const;

  // Throws std::runtime_error naming the source and the place in the data.
  static std::shared_ptr<AnimatorController> Parse(const nlohmann::json& data, const std::string& source);
  // assets/animations/<path>.json, cached until the engine boots again. A
  // missing or malformed file is one logged error and a null result.
  static std::shared_ptr<AnimatorController> Load(const std::string& path);
  static void ClearCache();
};

// In data, "controller" is a path under assets/animations/ or the
// controller itself as an object.
template <>
struct FieldCodec<std::shared_ptr<AnimatorController>> {
  static void Read(std::shared_ptr<AnimatorController>& out, const nlohmann::json& j, LoadContext& ctx,
                   const std::string& field);
  static void Remap(std::shared_ptr<AnimatorController>&, const RemapTable&) {}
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
  mutable const AnimatorController* paramsFor_ = nullptr;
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
  const AnimatorController* hooksFor_ = nullptr;
  std::vector<Ref<GameObject>> bound_;  // per curve of the current clip
};

}  // namespace nest
