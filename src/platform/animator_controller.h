// The data an Animator plays: parameters, states with their clips and hooks,
// and the transitions between them, read from JSON (the format is in
// assets/animations/README.md) and checked as a whole when loaded, so a
// mistake is one error naming its place, not a surprise mid-game.
#pragma once
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/field_codec.h"
#include "platform/math.h"
#include "platform/object.h"

namespace nest {

struct TypeInfo;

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
    std::string op;                             // an operation of a component on the animator's object
    std::shared_ptr<const nlohmann::json> arg;  // shared, so this header needs no JSON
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
    std::shared_ptr<const nlohmann::json> fields;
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

}  // namespace nest
