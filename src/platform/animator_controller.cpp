/*
 * Turns JSON into animator controllers and caches those loaded from files. The reading order
 * follows the references: parameters and shared clips, then state names, then state bodies, whose
 * transitions and conditions are stored as indices into the lists already read. Errors in the data
 * throw with the source and the place, so animators can use indices, bindings and hook types
 * without looking them up by name while playing. Loading by path turns such an error into a log
 * entry and a null controller, while an inline controller passes it to the load context.
 */
#include "platform/animator_controller.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "platform/animator.h"
#include "platform/boot_state.h"
#include "platform/data.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/resources.h"

namespace nest {

using nlohmann::json;

namespace {

// With an empty where the dot is left out: At("", "states", 2) gives "states[2]", and
// At("clips.run", "curves", 0) gives "clips.run.curves[0]".
std::string At(const std::string& where, const char* list, size_t i) {
  return where + (where.empty() ? "" : ".") + list + "[" + std::to_string(i) + "]";
}

// Reads one controller; every error names the source and the place in it.
struct Parser {
  std::string source;

  [[noreturn]] void Fail(const std::string& where, const std::string& msg) const {
    throw std::runtime_error(source + ": " + (where.empty() ? "" : where + ": ") + msg);
  }
  // Refuses keys outside the list, so a misspelt key is an error instead of a setting that
  // silently does nothing. "comment" is accepted in each object checked here. This also proves
  // that j is an object, so it has to run before the keyed lookups.
  void Keys(const json& j, const std::string& where, std::initializer_list<const char*> allowed) const {
    if (!j.is_object()) Fail(where, "expected an object");
    for (auto& [k, v] : j.items()) {
      if (k == "comment") continue;
      bool ok = false;
      for (auto* a : allowed) ok = ok || k == a;
      if (!ok) Fail(where, "unknown key \"" + k + "\"");
    }
  }
  std::string Text(const json& j, const char* key, const std::string& where) const {
    if (!j.contains(key) || !j[key].is_string()) Fail(where, std::string("\"") + key + "\" must be text");
    return j[key].get<std::string>();
  }
  // The finite test comes after narrowing to float: 1e39 is a valid double but too large for a
  // float.
  float Number(const json& v, const std::string& where) const {
    if (!v.is_number()) Fail(where, "expected a number");
    float f = v.get<float>();
    if (!std::isfinite(f)) Fail(where, "expected a finite number");
    return f;
  }
  // The key must be present, since operator[] on a const json does not handle a missing one.
  // Callers test contains first.
  bool Flag(const json& j, const char* key, const std::string& where) const {
    if (!j[key].is_boolean()) Fail(where, std::string("\"") + key + "\" must be true or false");
    return j[key].get<bool>();
  }
  // The list under `key`, or an empty one when the key is absent.
  const json& List(const json& j, const char* key, const std::string& where, const char* what) const {
    static const json none = json::array();
    if (!j.contains(key)) return none;
    if (!j[key].is_array()) Fail(where, std::string("\"") + key + "\" must be " + what);
    return j[key];
  }
  // The position in the name table becomes the enumerator's value, so the table must follow the
  // enum's order from 0 without gaps. The match is exact, including case.
  template <class E>
  E Enum(const json& v, const std::string& where) const {
    if (v.is_string()) {
      auto s = v.get<std::string>();
      const auto& names = EnumNames<E>::names;
      for (size_t i = 0; i < names.size(); ++i)
        if (s == names[i]) return E(i);
      Fail(where, "unknown value \"" + s + "\"");
    }
    Fail(where, "expected a name");
  }

  // ------------------------------------------------------------ clips

  AnimatedValue Value(const json& v, AnimatedKind kind, const std::string& where) const {
    // The keys of a curve are all read with the same kind and so hold the same variant type.
    // AnimationClip::Sample and the property setters depend on that when they call std::get.
    switch (kind) {
      case AnimatedKind::Float:
        return Number(v, where);
      case AnimatedKind::Vector: {
        if (!v.is_array() || v.size() < 2 || v.size() > 3) Fail(where, "expected [x, y] or [x, y, z]");
        Vector3 r{0, 0, 0};
        for (size_t i = 0; i < v.size(); ++i) r[int(i)] = Number(v[i], where);
        return r;
      }
      case AnimatedKind::Bool:
        if (v.is_boolean()) return v.get<bool>();
        if (v.is_number()) return v.get<float>() != 0;
        Fail(where, "expected true or false");
      case AnimatedKind::String:
        if (!v.is_string()) Fail(where, "expected text");
        return v.get<std::string>();
    }
    Fail(where, "bad value");
  }

  // A curve's keys, in time order; `last` grows to the latest key time.
  AnimationClip::Curve Curve(const json& j, const std::string& where, float& last) const {
    Keys(j, where, {"path", "property", "keys"});
    AnimationClip::Curve c;
    if (j.contains("path")) c.path = Text(j, "path", where);
    c.property = Text(j, "property", where);
    // The binding is looked up once here and kept as a pointer, so playing a clip needs no search
    // by name and an unknown property fails at load. Its kind decides how the key values below are
    // read.
    c.binding = AnimationProperties::Find(c.property);
    if (!c.binding) Fail(where, "unknown property \"" + c.property + "\"");
    if (!j.contains("keys") || !j["keys"].is_array() || j["keys"].empty())
      Fail(where, "\"keys\" must be a list of [time, value]");
    for (size_t i = 0; i < j["keys"].size(); ++i) {
      const json& kj = j["keys"][i];
      std::string w = At(where, "keys", i);
      if (!kj.is_array() || kj.size() != 2) Fail(w, "a key is [time, value]");
      float t = Number(kj[0], w);
      if (t < 0) Fail(w, "key times start at 0");
      // Equal times are allowed and make a jump. Going back is not, because sampling walks the
      // keys forward and takes the last one as the end.
      if (!c.keys.empty() && t < c.keys.back().time) Fail(w, "keys must be in time order");
      c.keys.push_back({t, Value(kj[1], c.binding->kind, w)});
      last = std::max(last, t);
    }
    return c;
  }

  // The operation name is not checked here: which components will receive it is known only when
  // the event fires. A missing "arg" is stored as a JSON null, so FireEvents can always
  // dereference the pointer.
  AnimationClip::Event Event(const json& j, const std::string& where, float& last) const {
    Keys(j, where, {"time", "op", "arg"});
    if (!j.contains("time")) Fail(where, "\"time\" is missing");
    AnimationClip::Event e{Number(j["time"], where), Text(j, "op", where),
                           std::make_shared<const json>(j.value("arg", json()))};
    if (e.time < 0) Fail(where, "event times start at 0");
    last = std::max(last, e.time);
    return e;
  }

  std::shared_ptr<AnimationClip> Clip(const json& j, const std::string& where) const {
    Keys(j, where, {"length", "loop", "curves", "events"});
    auto clip = std::make_shared<AnimationClip>();
    float last = 0;  // without a length, the clip ends at its last key or event
    const json& curves = List(j, "curves", where, "a list");
    for (size_t i = 0; i < curves.size(); ++i) clip->curves.push_back(Curve(curves[i], At(where, "curves", i), last));
    const json& events = List(j, "events", where, "a list");
    for (size_t i = 0; i < events.size(); ++i) clip->events.push_back(Event(events[i], At(where, "events", i), last));
    // Curves and events must be read before this, as they raise last. A last key at 1.5 and an
    // event at 2 give length 2. A given length wins even when shorter, and a clip that does not
    // loop then holds its value at that length.
    clip->length = j.contains("length") ? Number(j["length"], where + ".length") : last;
    if (clip->length < 0) Fail(where, "\"length\" must not be negative");
    if (j.contains("loop")) clip->loop = Flag(j, "loop", where);
    return clip;
  }

  // ------------------------------------------------------------ transitions

  AnimatorCondition Condition(const json& j, const AnimatorController& c, const std::string& where) const {
    using M = AnimatorConditionMode;
    using P = AnimatorParameterType;
    Keys(j, where, {"param", "mode", "value"});
    AnimatorCondition cond;
    std::string pn = Text(j, "param", where);
    // Animator uses the same index for its own values, so its params_ must keep the order of this
    // list.
    cond.parameter = c.FindParameter(pn);
    if (cond.parameter < 0) Fail(where, "no parameter \"" + pn + "\"");
    auto type = c.parameters[size_t(cond.parameter)].type;
    bool isFlag = type == P::Bool || type == P::Trigger;
    // Without a mode, a Bool or Trigger must be set and a number must equal the value.
    if (!j.contains("mode"))
      cond.mode = isFlag ? M::If : M::Equals;
    else
      cond.mode = Enum<AnimatorConditionMode>(j["mode"], where + ".mode");
    bool flagMode = cond.mode == M::If || cond.mode == M::IfNot;
    if (isFlag != flagMode)
      Fail(where, "mode " + EnumName(cond.mode) + " does not fit the " + EnumName(type) + " parameter \"" + pn + "\"");
    if (type == P::Trigger && cond.mode == M::IfNot) Fail(where, "a trigger is tested with If");
    if (!flagMode) {
      if (!j.contains("value")) Fail(where, "\"value\" is missing");
      cond.threshold = Number(j["value"], where + ".value");
    }
    return cond;
  }

  AnimatorTransition Transition(const json& j, const AnimatorController& c, const std::string& where,
                                bool fromAny) const {
    if (fromAny)
      Keys(j, where, {"to", "conditions", "exitTime", "canTransitionToSelf"});
    else
      Keys(j, where, {"to", "conditions", "exitTime"});
    AnimatorTransition t;
    std::string to = Text(j, "to", where);
    t.to = c.FindState(to);
    if (t.to < 0) Fail(where, "no state \"" + to + "\"");
    if (j.contains("exitTime")) {
      t.hasExitTime = true;
      // Counted in lengths of the state and not limited to 1: 2.5 in a looping clip means halfway
      // through the third pass.
      t.exitTime = Number(j["exitTime"], where + ".exitTime");
    }
    if (j.contains("canTransitionToSelf")) t.canTransitionToSelf = Flag(j, "canTransitionToSelf", where);
    const json& conditions = List(j, "conditions", where, "a list");
    for (size_t i = 0; i < conditions.size(); ++i)
      t.conditions.push_back(Condition(conditions[i], c, At(where, "conditions", i)));
    return t;
  }

  // ------------------------------------------------------------ the controller

  AnimatorParameter Parameter(const json& j, const AnimatorController& c, const std::string& where) const {
    Keys(j, where, {"name", "type", "default"});
    AnimatorParameter p;
    p.name = Text(j, "name", where);
    if (c.FindParameter(p.name) >= 0) Fail(where, "parameter \"" + p.name + "\" is listed twice");
    if (!j.contains("type")) Fail(where, "\"type\" is missing");
    p.type = Enum<AnimatorParameterType>(j["type"], where + ".type");
    if (!j.contains("default")) return p;
    const json& d = j["default"];
    switch (p.type) {
      case AnimatorParameterType::Float:
        p.defaultFloat = Number(d, where + ".default");
        break;
      case AnimatorParameterType::Int:
        // A number written as 3.0 is a floating-point value to the JSON library and is refused
        // too.
        if (!d.is_number_integer()) Fail(where, "an Int default must be a whole number");
        p.defaultInt = d.get<int>();
        break;
      case AnimatorParameterType::Bool:
        if (!d.is_boolean()) Fail(where, "a Bool default must be true or false");
        p.defaultBool = d.get<bool>();
        break;
      case AnimatorParameterType::Trigger:
        Fail(where, "a trigger has no default");
    }
    return p;
  }

  using SharedClips = std::map<std::string, std::shared_ptr<AnimationClip>>;

  // A state's clip: inline, or by name from the controller's "clips".
  std::shared_ptr<const AnimationClip> StateClip(const json& cl, const SharedClips& shared,
                                                 const std::string& where) const {
    // States that name a shared clip point to the same object, while an inline clip is built for
    // its state alone. A value that is neither text nor an object fails in Clip.
    if (!cl.is_string()) return Clip(cl, where + ".clip");
    auto it = shared.find(cl.get<std::string>());
    if (it == shared.end()) Fail(where, "no clip \"" + cl.get<std::string>() + "\" under \"clips\"");
    return it->second;
  }

  AnimatorState::Hook Hook(const json& j, const std::string& where) const {
    if (!j.is_object()) Fail(where, "expected {\"type\": name, fields...}");
    std::string type = Text(j, "type", where);
    const TypeInfo* info = TypeRegistry::Get().Find(type);
    if (!info || !info->create) Fail(where, "unknown behaviour type \"" + type + "\"");
    // Made once here so a wrong type or field fails now, not mid-game.
    std::unique_ptr<Component> probe = info->create();
    if (!dynamic_cast<StateMachineBehaviour*>(probe.get()))
      Fail(where, "\"" + type + "\" is not a StateMachineBehaviour");
    LoadContext ctx;
    ctx.file = source;
    ctx.objectPath = where;
    try {
      ApplyFields(*probe, j, ctx);
    } catch (const LoadError& e) {
      throw std::runtime_error(e.what());
    }
    // The probe is dropped. Only the type and a copy of the JSON are kept, from which CallHooks
    // builds the instances for each Animator.
    return {info, std::make_shared<const json>(j)};
  }

  // Everything of a state but its name, which is read first so transitions
  // may point forward.
  void StateBody(const json& j, AnimatorState& s, const AnimatorController& c, const SharedClips& shared,
                 const std::string& where) const {
    if (j.contains("speed")) s.speed = Number(j["speed"], where + ".speed");
    // A negative length becomes 0, which counts as finished at once. The value matters only for a
    // state without a clip.
    if (j.contains("length")) s.length = std::max(0.f, Number(j["length"], where + ".length"));
    if (j.contains("clip")) s.clip = StateClip(j["clip"], shared, where);
    const json& hooks = List(j, "behaviours", where, "a list");
    for (size_t i = 0; i < hooks.size(); ++i) s.hooks.push_back(Hook(hooks[i], At(where, "behaviours", i)));
    const json& transitions = List(j, "transitions", where, "a list");
    for (size_t i = 0; i < transitions.size(); ++i)
      s.transitions.push_back(Transition(transitions[i], c, At(where, "transitions", i), false));
  }

  void States(const json& j, AnimatorController& c, const SharedClips& shared) const {
    if (!j.contains("states") || !j["states"].is_array() || j["states"].empty())
      Fail("", "\"states\" must be a list of at least one state");
    const json& sj = j["states"];
    // The first pass reads names only. After it each state has its final index, so the second pass
    // can resolve a transition from states[0] to states[2]. No state is added in the second pass,
    // so the reference handed to StateBody stays valid.
    for (size_t i = 0; i < sj.size(); ++i) {
      std::string w = At("", "states", i);
      Keys(sj[i], w, {"name", "speed", "clip", "length", "transitions", "behaviours"});
      AnimatorState s;
      s.name = Text(sj[i], "name", w);
      if (c.FindState(s.name) >= 0) Fail(w, "state \"" + s.name + "\" is listed twice");
      c.states.push_back(std::move(s));
    }
    for (size_t i = 0; i < sj.size(); ++i)
      StateBody(sj[i], c.states[i], c, shared, At("", "states", i) + " (" + c.states[i].name + ")");
  }

  std::shared_ptr<AnimatorController> Controller(const json& j) const {
    Keys(j, "", {"parameters", "entry", "states", "anyState", "clips"});
    auto c = std::make_shared<AnimatorController>();
    c->source = source;
    const json& params = List(j, "parameters", "", "a list");
    for (size_t i = 0; i < params.size(); ++i)
      c->parameters.push_back(Parameter(params[i], *c, At("", "parameters", i)));
    SharedClips shared;
    if (j.contains("clips")) {
      if (!j["clips"].is_object()) Fail("", "\"clips\" must map names to clips");
      for (auto& [name, cj] : j["clips"].items()) shared[name] = Clip(cj, "clips." + name);
    }
    States(j, *c, shared);
    const json& any = List(j, "anyState", "", "a list of transitions");
    for (size_t i = 0; i < any.size(); ++i) c->anyState.push_back(Transition(any[i], *c, At("", "anyState", i), true));
    if (j.contains("entry")) {
      std::string e = Text(j, "entry", "");
      // A -1 from FindState is stored only until Fail throws, which discards the controller.
      // Without "entry" the field keeps its initial value.
      c->entry = c->FindState(e);
      if (c->entry < 0) Fail("entry", "no state \"" + e + "\"");
    }
    return c;
  }
};

// Controllers by path for one engine run; failures are cached as null so a
// broken file is reported once.
struct ControllerCache {
  std::unordered_map<std::string, std::shared_ptr<AnimatorController>> byPath;
};
ControllerCache& Cache() { return BootState<ControllerCache>(); }

// Accepts "enemies/slime" and refuses an empty path, a leading slash, a backslash or a ".." part.
// Only whole parts count, so "a..b" passes.
bool SafeRelative(const std::string& p) {
  if (p.empty() || p[0] == '/' || p.find('\\') != std::string::npos) return false;
  for (auto& part : std::filesystem::path(p))
    if (part == "..") return false;
  return true;
}

}  // namespace

int AnimatorController::FindState(const std::string& name) const {
  for (size_t i = 0; i < states.size(); ++i)
    if (states[i].name == name) return int(i);
  return -1;
}
int AnimatorController::FindParameter(const std::string& name) const {
  for (size_t i = 0; i < parameters.size(); ++i)
    if (parameters[i].name == name) return int(i);
  return -1;
}

// Throws on faulty data and logs nothing; reporting is left to the caller. The source text labels
// error messages here and is also the file name given to hooks when an Animator builds them.
std::shared_ptr<AnimatorController> AnimatorController::Parse(const json& data, const std::string& source) {
  return Parser{source}.Controller(data);
}

// Failures are logged and come back as null, not as exceptions. Animators that name the same path
// share one controller object, which works because parameter values, the clock and the current
// state live in each Animator.
std::shared_ptr<AnimatorController> AnimatorController::Load(const std::string& path) {
  auto& cache = Cache().byPath;
  if (auto it = cache.find(path); it != cache.end()) return it->second;
  std::shared_ptr<AnimatorController> result;
  std::string file = Resources::AssetRoot() + "/animations/" + path + ".json";
  // Checked before the file is read. "enemies/slime" stands for "animations/enemies/slime.json"
  // under the asset root.
  if (!SafeRelative(path)) {
    Debug::LogError("Animation controller path \"" + path + "\" is not a plain relative path");
  } else if (auto text = Resources::ReadFile(file); !text) {
    Debug::LogError("Resource not found: animation controller \"" + path + "\" (" + file + ")");
  } else {
    try {
      result = Parse(json::parse(*text), "animations/" + path + ".json");
    } catch (const std::exception& e) {
      Debug::LogError(std::string("Animation controller could not be loaded: ") + e.what());
    }
  }
  cache[path] = result;
  return result;
}

// Animators that hold a controller keep it alive through their shared pointer; a later Load of the
// path reads the file anew.
void AnimatorController::ClearCache() { Cache().byPath.clear(); }

// Null clears the field. Text loads through the cache, where a failure is logged and leaves the
// field null. An object is parsed on the spot and not cached, so each read makes a new controller;
// its errors go to ctx.Fail with the field name.
void FieldCodec<std::shared_ptr<AnimatorController>>::Read(std::shared_ptr<AnimatorController>& out, const json& j,
                                                           LoadContext& ctx, const std::string& field) {
  if (j.is_null()) {
    out.reset();
  } else if (j.is_string()) {
    out = AnimatorController::Load(j.get<std::string>());
  } else if (j.is_object()) {
    try {
      out = AnimatorController::Parse(j, ctx.file + " (" + ctx.objectPath + ")");
    } catch (const std::exception& e) {
      ctx.Fail("field \"" + field + "\": " + e.what());
    }
  } else {
    ctx.Fail("field \"" + field + "\": expected a controller path or a controller");
  }
}

}  // namespace nest
