#include "platform/animator.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <unordered_map>

#include "platform/data.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/resources.h"

namespace nest {

using nlohmann::json;

// ---------------------------------------------------------------- properties

namespace {
std::map<std::string, AnimationProperties::Binding>& Bindings() {
  static std::map<std::string, AnimationProperties::Binding> m;
  return m;
}
}  // namespace

bool AnimationProperties::RegisterFloat(const std::string& name, std::function<void(GameObject&, float)> set) {
  Bindings()[name] = {AnimatedKind::Float,
                      [set](GameObject& o, const AnimatedValue& v) { set(o, std::get<float>(v)); }};
  return true;
}
bool AnimationProperties::RegisterVector3(const std::string& name,
                                          std::function<void(GameObject&, const Vector3&)> set) {
  Bindings()[name] = {AnimatedKind::Vector,
                      [set](GameObject& o, const AnimatedValue& v) { set(o, std::get<Vector3>(v)); }};
  return true;
}
bool AnimationProperties::RegisterBool(const std::string& name, std::function<void(GameObject&, bool)> set) {
  Bindings()[name] = {AnimatedKind::Bool, [set](GameObject& o, const AnimatedValue& v) { set(o, std::get<bool>(v)); }};
  return true;
}
bool AnimationProperties::RegisterString(const std::string& name,
                                         std::function<void(GameObject&, const std::string&)> set) {
  Bindings()[name] = {AnimatedKind::String,
                      [set](GameObject& o, const AnimatedValue& v) { set(o, std::get<std::string>(v)); }};
  return true;
}
const AnimationProperties::Binding* AnimationProperties::Find(const std::string& name) {
  auto& m = Bindings();
  auto it = m.find(name);
  return it == m.end() ? nullptr : &it->second;
}

namespace {
const bool g_builtinProperties = [] {
  using AP = AnimationProperties;
  AP::RegisterVector3("localPosition", [](GameObject& o, const Vector3& v) { o.transform().localPosition = v; });
  AP::RegisterVector3("localScale", [](GameObject& o, const Vector3& v) { o.transform().localScale = v; });
  AP::RegisterVector3("localEulerAngles",
                      [](GameObject& o, const Vector3& v) { o.transform().SetLocalEulerAngles(v); });
  const char* axes[] = {"x", "y", "z"};
  for (int a = 0; a < 3; ++a) {
    std::string s = std::string(".") + axes[a];
    AP::RegisterFloat("localPosition" + s, [a](GameObject& o, float v) { o.transform().localPosition[a] = v; });
    AP::RegisterFloat("localScale" + s, [a](GameObject& o, float v) { o.transform().localScale[a] = v; });
    AP::RegisterFloat("localEulerAngles" + s, [a](GameObject& o, float v) {
      Vector3 e = o.transform().localEulerAngles();
      e[a] = v;
      o.transform().SetLocalEulerAngles(e);
    });
  }
  AP::RegisterBool("active", [](GameObject& o, bool v) { o.SetActive(v); });
  return true;
}();
}  // namespace

// ---------------------------------------------------------------- clips

AnimatedValue AnimationClip::Sample(const Curve& c, float t) {
  const auto& k = c.keys;
  if (k.empty()) return 0.f;
  if (t <= k.front().time) return k.front().value;
  if (t >= k.back().time) return k.back().value;
  size_t i = 1;
  while (i < k.size() && k[i].time <= t) ++i;  // k[i - 1].time <= t < k[i].time
  const Key& a = k[i - 1];
  const Key& b = k[i];
  float span = b.time - a.time;
  float p = span > 0 ? (t - a.time) / span : 1.f;
  if (auto* fa = std::get_if<float>(&a.value)) return *fa + (std::get<float>(b.value) - *fa) * p;
  if (auto* va = std::get_if<Vector3>(&a.value)) return *va + (std::get<Vector3>(b.value) - *va) * p;
  return a.value;  // stepped
}

// ---------------------------------------------------------------- parsing

namespace {

struct Parser {
  std::string source;
  [[noreturn]] void Fail(const std::string& where, const std::string& msg) const {
    throw std::runtime_error(source + ": " + (where.empty() ? "" : where + ": ") + msg);
  }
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
  float Number(const json& v, const std::string& where) const {
    if (!v.is_number()) Fail(where, "expected a number");
    float f = v.get<float>();
    if (!std::isfinite(f)) Fail(where, "expected a finite number");
    return f;
  }

  AnimatedValue Value(const json& v, AnimatedKind kind, const std::string& where) const {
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

  std::shared_ptr<AnimationClip> Clip(const json& j, const std::string& where) const {
    Keys(j, where, {"length", "loop", "curves", "events"});
    auto clip = std::make_shared<AnimationClip>();
    float last = 0;
    if (j.contains("curves")) {
      if (!j["curves"].is_array()) Fail(where, "\"curves\" must be a list");
      for (size_t ci = 0; ci < j["curves"].size(); ++ci) {
        const json& cj = j["curves"][ci];
        std::string w = where + ".curves[" + std::to_string(ci) + "]";
        Keys(cj, w, {"path", "property", "keys"});
        AnimationClip::Curve c;
        if (cj.contains("path")) c.path = Text(cj, "path", w);
        c.property = Text(cj, "property", w);
        c.binding = AnimationProperties::Find(c.property);
        if (!c.binding) Fail(w, "unknown property \"" + c.property + "\"");
        if (!cj.contains("keys") || !cj["keys"].is_array() || cj["keys"].empty())
          Fail(w, "\"keys\" must be a list of [time, value]");
        for (size_t ki = 0; ki < cj["keys"].size(); ++ki) {
          const json& kj = cj["keys"][ki];
          std::string kw = w + ".keys[" + std::to_string(ki) + "]";
          if (!kj.is_array() || kj.size() != 2) Fail(kw, "a key is [time, value]");
          float t = Number(kj[0], kw);
          if (t < 0) Fail(kw, "key times start at 0");
          if (!c.keys.empty() && t < c.keys.back().time) Fail(kw, "keys must be in time order");
          c.keys.push_back({t, Value(kj[1], c.binding->kind, kw)});
          last = std::max(last, t);
        }
        clip->curves.push_back(std::move(c));
      }
    }
    if (j.contains("events")) {
      if (!j["events"].is_array()) Fail(where, "\"events\" must be a list");
      for (size_t ei = 0; ei < j["events"].size(); ++ei) {
        const json& ej = j["events"][ei];
        std::string w = where + ".events[" + std::to_string(ei) + "]";
        Keys(ej, w, {"time", "op", "arg"});
        if (!ej.contains("time")) Fail(w, "\"time\" is missing");
        AnimationClip::Event e{Number(ej["time"], w), Text(ej, "op", w), ej.value("arg", json())};
        if (e.time < 0) Fail(w, "event times start at 0");
        last = std::max(last, e.time);
        clip->events.push_back(std::move(e));
      }
    }
    clip->length = j.contains("length") ? Number(j["length"], where + ".length") : last;
    if (clip->length < 0) Fail(where, "\"length\" must not be negative");
    if (j.contains("loop")) {
      if (!j["loop"].is_boolean()) Fail(where, "\"loop\" must be true or false");
      clip->loop = j["loop"].get<bool>();
    }
    return clip;
  }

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
      t.exitTime = Number(j["exitTime"], where + ".exitTime");
    }
    if (j.contains("canTransitionToSelf")) {
      if (!j["canTransitionToSelf"].is_boolean()) Fail(where, "\"canTransitionToSelf\" must be true or false");
      t.canTransitionToSelf = j["canTransitionToSelf"].get<bool>();
    }
    if (j.contains("conditions")) {
      if (!j["conditions"].is_array()) Fail(where, "\"conditions\" must be a list");
      for (size_t i = 0; i < j["conditions"].size(); ++i) {
        const json& cj = j["conditions"][i];
        std::string w = where + ".conditions[" + std::to_string(i) + "]";
        Keys(cj, w, {"param", "mode", "value"});
        AnimatorCondition cond;
        std::string pn = Text(cj, "param", w);
        cond.parameter = c.FindParameter(pn);
        if (cond.parameter < 0) Fail(w, "no parameter \"" + pn + "\"");
        auto type = c.parameters[size_t(cond.parameter)].type;
        using M = AnimatorConditionMode;
        using P = AnimatorParameterType;
        if (!cj.contains("mode"))
          cond.mode = (type == P::Bool || type == P::Trigger) ? M::If : M::Equals;
        else
          cond.mode = Enum<AnimatorConditionMode>(cj["mode"], w + ".mode");
        bool flag = cond.mode == M::If || cond.mode == M::IfNot;
        if ((type == P::Bool || type == P::Trigger) != flag)
          Fail(w, "mode " + EnumName(cond.mode) + " does not fit the " + EnumName(type) + " parameter \"" + pn + "\"");
        if (type == P::Trigger && cond.mode == M::IfNot) Fail(w, "a trigger is tested with If");
        if (!flag) {
          if (!cj.contains("value")) Fail(w, "\"value\" is missing");
          cond.threshold = Number(cj["value"], w + ".value");
        }
        t.conditions.push_back(cond);
      }
    }
    return t;
  }

  std::shared_ptr<AnimatorController> Controller(const json& j) const {
    Keys(j, "", {"parameters", "entry", "states", "anyState", "clips"});
    auto c = std::make_shared<AnimatorController>();
    c->source = source;
    if (j.contains("parameters")) {
      if (!j["parameters"].is_array()) Fail("", "\"parameters\" must be a list");
      for (size_t i = 0; i < j["parameters"].size(); ++i) {
        const json& pj = j["parameters"][i];
        std::string w = "parameters[" + std::to_string(i) + "]";
        Keys(pj, w, {"name", "type", "default"});
        AnimatorParameter p;
        p.name = Text(pj, "name", w);
        if (c->FindParameter(p.name) >= 0) Fail(w, "parameter \"" + p.name + "\" is listed twice");
        if (!pj.contains("type")) Fail(w, "\"type\" is missing");
        p.type = Enum<AnimatorParameterType>(pj["type"], w + ".type");
        if (pj.contains("default")) {
          const json& d = pj["default"];
          switch (p.type) {
            case AnimatorParameterType::Float:
              p.defaultFloat = Number(d, w + ".default");
              break;
            case AnimatorParameterType::Int:
              if (!d.is_number_integer()) Fail(w, "an Int default must be a whole number");
              p.defaultInt = d.get<int>();
              break;
            case AnimatorParameterType::Bool:
              if (!d.is_boolean()) Fail(w, "a Bool default must be true or false");
              p.defaultBool = d.get<bool>();
              break;
            case AnimatorParameterType::Trigger:
              Fail(w, "a trigger has no default");
          }
        }
        c->parameters.push_back(p);
      }
    }
    std::map<std::string, std::shared_ptr<AnimationClip>> shared;
    if (j.contains("clips")) {
      if (!j["clips"].is_object()) Fail("", "\"clips\" must map names to clips");
      for (auto& [name, cj] : j["clips"].items()) shared[name] = Clip(cj, "clips." + name);
    }
    if (!j.contains("states") || !j["states"].is_array() || j["states"].empty())
      Fail("", "\"states\" must be a list of at least one state");
    const json& sj = j["states"];
    // Names first, so transitions may point forward.
    for (size_t i = 0; i < sj.size(); ++i) {
      std::string w = "states[" + std::to_string(i) + "]";
      Keys(sj[i], w, {"name", "speed", "clip", "length", "transitions", "behaviours"});
      AnimatorState s;
      s.name = Text(sj[i], "name", w);
      if (c->FindState(s.name) >= 0) Fail(w, "state \"" + s.name + "\" is listed twice");
      c->states.push_back(std::move(s));
    }
    for (size_t i = 0; i < sj.size(); ++i) {
      const json& st = sj[i];
      AnimatorState& s = c->states[i];
      std::string w = "states[" + std::to_string(i) + "] (" + s.name + ")";
      if (st.contains("speed")) s.speed = Number(st["speed"], w + ".speed");
      if (st.contains("length")) s.length = std::max(0.f, Number(st["length"], w + ".length"));
      if (st.contains("clip")) {
        const json& cl = st["clip"];
        if (cl.is_string()) {
          auto it = shared.find(cl.get<std::string>());
          if (it == shared.end()) Fail(w, "no clip \"" + cl.get<std::string>() + "\" under \"clips\"");
          s.clip = it->second;
        } else {
          s.clip = Clip(cl, w + ".clip");
        }
      }
      if (st.contains("behaviours")) {
        if (!st["behaviours"].is_array()) Fail(w, "\"behaviours\" must be a list");
        for (size_t h = 0; h < st["behaviours"].size(); ++h) {
          const json& hj = st["behaviours"][h];
          std::string hw = w + ".behaviours[" + std::to_string(h) + "]";
          if (!hj.is_object()) Fail(hw, "expected {\"type\": name, fields...}");
          std::string type = Text(hj, "type", hw);
          const TypeInfo* info = TypeRegistry::Get().Find(type);
          if (!info || !info->create) Fail(hw, "unknown behaviour type \"" + type + "\"");
          // Made once here so a wrong type or field fails now, not mid-game.
          std::unique_ptr<Component> probe = info->create();
          if (!dynamic_cast<StateMachineBehaviour*>(probe.get()))
            Fail(hw, "\"" + type + "\" is not a StateMachineBehaviour");
          LoadContext ctx;
          ctx.file = source;
          ctx.objectPath = hw;
          try {
            ApplyFields(*probe, hj, ctx);
          } catch (const LoadError& e) {
            throw std::runtime_error(e.what());
          }
          s.hooks.push_back({info, hj});
        }
      }
      if (st.contains("transitions")) {
        if (!st["transitions"].is_array()) Fail(w, "\"transitions\" must be a list");
        for (size_t t = 0; t < st["transitions"].size(); ++t)
          s.transitions.push_back(
              Transition(st["transitions"][t], *c, w + ".transitions[" + std::to_string(t) + "]", false));
      }
    }
    if (j.contains("anyState")) {
      if (!j["anyState"].is_array()) Fail("", "\"anyState\" must be a list of transitions");
      for (size_t t = 0; t < j["anyState"].size(); ++t)
        c->anyState.push_back(Transition(j["anyState"][t], *c, "anyState[" + std::to_string(t) + "]", true));
    }
    if (j.contains("entry")) {
      std::string e = Text(j, "entry", "");
      c->entry = c->FindState(e);
      if (c->entry < 0) Fail("entry", "no state \"" + e + "\"");
    }
    return c;
  }
};

struct ControllerCache {
  std::unordered_map<std::string, std::shared_ptr<AnimatorController>> byPath;  // failures cached as null
};
ControllerCache& Cache() {
  static ControllerCache c;
  return c;
}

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

std::shared_ptr<AnimatorController> AnimatorController::Parse(const json& data, const std::string& source) {
  return Parser{source}.Controller(data);
}

std::shared_ptr<AnimatorController> AnimatorController::Load(const std::string& path) {
  auto& cache = Cache().byPath;
  if (auto it = cache.find(path); it != cache.end()) return it->second;
  std::shared_ptr<AnimatorController> result;
  std::string file = Resources::AssetRoot() + "/animations/" + path + ".json";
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

void AnimatorController::ClearCache() { Cache().byPath.clear(); }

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

// ---------------------------------------------------------------- the system

namespace {
std::vector<Ref<Animator>>& Playing() {
  static std::vector<Ref<Animator>> v;
  return v;
}

class AnimatorSystem final : public EngineSystem {
 public:
  const char* Name() const override { return "Animators"; }
  int Order() const override { return 610; }  // after the tweens
  void Boot() override {
    Playing().clear();
    AnimatorController::ClearCache();
  }
  void Shutdown() override { Boot(); }
  void Animate(float dt) override { Animator::AdvanceAll(dt); }
};
NEST_SYSTEM(AnimatorSystem);
}  // namespace

// ---------------------------------------------------------------- animator

Animator::Animator(const Animator& o) : Component(o), controller(o.controller), speed(o.speed) {
  o.EnsureParams();
  params_ = o.params_;
  paramsFor_ = o.paramsFor_;
}

Animator::~Animator() = default;

void Animator::SetController(std::shared_ptr<AnimatorController> c) {
  controller = std::move(c);
  ++generation_;
  pendingEntry_ = true;
  state_ = -1;
}

void Animator::OnEnable() {
  ++generation_;
  pendingEntry_ = true;
  state_ = -1;
  if (!listed_) {
    // The list drops an entry (and resets listed_) only when it finds it off.
    Playing().push_back(Ref<Animator>(this));
    listed_ = true;
  }
}

void Animator::OnDisable() {
  ++generation_;  // ends a state change in progress
}

void Animator::AdvanceAll(float dt) {
  auto& list = Playing();
  size_t n = list.size();  // animators switched on during this stage start at the next
  for (size_t i = 0; i < n; ++i) {
    Animator* a = list[i].get();
    if (a && a->isActiveAndEnabled()) a->Advance(dt);
  }
  std::erase_if(list, [](const Ref<Animator>& r) {
    if (r && r->isActiveAndEnabled()) return false;
    if (r) r->listed_ = false;
    return true;
  });
}

void Animator::Warn(const std::string& key, const std::string& text) const {
  if (warned_.insert(key).second) Debug::LogWarning("Animator on \"" + gameObject().Path() + "\": " + text);
}

void Animator::EnsureParams() const {
  if (paramsFor_ == controller.get() && controller) return;
  params_.clear();
  paramsFor_ = controller.get();
  if (!controller) return;
  for (auto& p : controller->parameters) params_.push_back({p.defaultFloat, p.defaultInt, p.defaultBool});
}

Animator::Param* Animator::FindParam(const std::string& name, AnimatorParameterType want, bool numeric) const {
  if (!controller) {
    Warn("#controller", "no controller is assigned");
    return nullptr;
  }
  EnsureParams();
  int i = controller->FindParameter(name);
  if (i < 0) {
    Warn("?" + name, "parameter \"" + name + "\" does not exist");
    return nullptr;
  }
  auto type = controller->parameters[size_t(i)].type;
  bool fits = type == want || (numeric && (type == AnimatorParameterType::Int || type == AnimatorParameterType::Float));
  if (!fits) {
    Warn("!" + name, "parameter \"" + name + "\" is a " + EnumName(type) + ", not a " + EnumName(want));
    return nullptr;
  }
  return &params_[size_t(i)];
}

// Int and float parameters read and write each other's kind, converted.
void Animator::SetInteger(const std::string& n, int v) {
  if (Param* p = FindParam(n, AnimatorParameterType::Int, true)) p->i = v, p->f = float(v);
}
int Animator::GetInteger(const std::string& n) const {
  Param* p = FindParam(n, AnimatorParameterType::Int, true);
  return p ? p->i : 0;
}
void Animator::SetFloat(const std::string& n, float v) {
  if (Param* p = FindParam(n, AnimatorParameterType::Float, true)) p->f = v, p->i = int(v);
}
float Animator::GetFloat(const std::string& n) const {
  Param* p = FindParam(n, AnimatorParameterType::Float, true);
  return p ? p->f : 0.f;
}
void Animator::SetBool(const std::string& n, bool v) {
  if (Param* p = FindParam(n, AnimatorParameterType::Bool, false)) p->b = v;
}
bool Animator::GetBool(const std::string& n) const {
  Param* p = FindParam(n, AnimatorParameterType::Bool, false);
  return p && p->b;
}
void Animator::SetTrigger(const std::string& n) {
  if (Param* p = FindParam(n, AnimatorParameterType::Trigger, false)) p->b = true;
}
void Animator::ResetTrigger(const std::string& n) {
  if (Param* p = FindParam(n, AnimatorParameterType::Trigger, false)) p->b = false;
}
bool Animator::HasParameter(const std::string& n) const { return controller && controller->FindParameter(n) >= 0; }

std::string Animator::GetCurrentStateName() const {
  if (!controller) return "";
  int s = (pendingEntry_ || state_ < 0) ? controller->entry : state_;
  return controller->states[size_t(s)].name;
}

float Animator::StateLength() const {
  const AnimatorState& s = controller->states[size_t(state_)];
  return s.clip ? s.clip->length : s.length;
}

float Animator::GetNormalizedTime() const {
  if (!controller || state_ < 0 || pendingEntry_) return 0;
  float len = StateLength();
  return len > 0 ? float(time_ / len) : 1.f;
}

void Animator::Play(const std::string& name) {
  if (!controller) {
    Warn("#controller", "no controller is assigned");
    return;
  }
  int s = controller->FindState(name);
  if (s < 0) {
    Warn("#" + name, "state \"" + name + "\" does not exist");
    return;
  }
  if (!isActiveAndEnabled()) {
    Warn("#off", "Play(\"" + name + "\") while the animator is off is ignored");
    return;
  }
  if (pendingEntry_) {
    pendingEntry_ = false;
    state_ = -1;
  }
  ChangeState(s);
}

void Animator::CallHooks(int s, bool enter, unsigned gen) {
  if (hooksFor_ != controller.get()) {
    hooks_.assign(controller->states.size(), {});
    hooksMade_.assign(controller->states.size(), false);
    hooksFor_ = controller.get();
  }
  if (!hooksMade_[size_t(s)]) {
    hooksMade_[size_t(s)] = true;
    for (auto& spec : controller->states[size_t(s)].hooks) {
      std::unique_ptr<Component> c = spec.type->create();
      LoadContext ctx;
      ctx.file = controller->source;
      Engine::SafeCall("Animator hook", [&] { ApplyFields(*c, spec.fields, ctx); });
      if (auto* h = dynamic_cast<StateMachineBehaviour*>(c.get())) {
        c.release();
        hooks_[size_t(s)].emplace_back(h);
      }
    }
  }
  Ref<Animator> self(this);
  auto list = hooks_[size_t(s)];  // kept alive through the calls
  for (auto& h : list) {
    if (!self || gen != generation_) return;
    if (enter)
      Engine::SafeCall("OnStateEnter", [&] { h->OnStateEnter(*this); });
    else
      Engine::SafeCall("OnStateExit", [&] { h->OnStateExit(*this); });
  }
}

void Animator::ChangeState(int to) {
  if (changeDepth_ >= 16) {
    // Hooks that keep playing states from each other's hooks would never end.
    Warn("#loop", "hooks keep changing the state; stopped at \"" + controller->states[size_t(to)].name + "\"");
    return;
  }
  unsigned gen = ++generation_;
  Ref<Animator> self(this);
  ++changeDepth_;
  // A change made from an exit hook leaves the state that is already being
  // left: its exit hooks do not run again.
  if (state_ >= 0 && !exiting_) {
    exiting_ = true;
    CallHooks(state_, false, gen);
    if (!self) return;
    exiting_ = false;
    if (gen != generation_) {  // a hook switched us off or played another state
      --changeDepth_;
      return;
    }
  }
  state_ = to;
  exiting_ = false;
  time_ = 0;
  eventsDoneTo_ = -1;
  Bind();
  CallHooks(to, true, gen);
  if (self) --changeDepth_;
}

bool Animator::Passes(const AnimatorTransition& t) const {
  if (t.hasExitTime && GetNormalizedTime() < t.exitTime) return false;
  using M = AnimatorConditionMode;
  for (auto& c : t.conditions) {
    const Param& p = params_[size_t(c.parameter)];
    bool isInt = controller->parameters[size_t(c.parameter)].type == AnimatorParameterType::Int;
    bool ok = false;
    switch (c.mode) {
      case M::If:
        ok = p.b;
        break;
      case M::IfNot:
        ok = !p.b;
        break;
      case M::Greater:
        ok = isInt ? float(p.i) > c.threshold : p.f > c.threshold;
        break;
      case M::Less:
        ok = isInt ? float(p.i) < c.threshold : p.f < c.threshold;
        break;
      case M::Equals:
        ok = isInt ? p.i == int(std::lround(c.threshold)) : p.f == c.threshold;
        break;
      case M::NotEqual:
        ok = isInt ? p.i != int(std::lround(c.threshold)) : p.f != c.threshold;
        break;
    }
    if (!ok) return false;
  }
  return true;
}

const AnimatorTransition* Animator::PickTransition() const {
  for (auto& t : controller->anyState)
    if ((t.to != state_ || t.canTransitionToSelf) && Passes(t)) return &t;
  for (auto& t : controller->states[size_t(state_)].transitions)
    if (Passes(t)) return &t;
  return nullptr;
}

void Animator::Bind() {
  bound_.clear();
  const auto& clip = controller->states[size_t(state_)].clip;
  if (!clip) return;
  for (auto& c : clip->curves) {
    GameObject* o = &gameObject();
    if (!c.path.empty()) {
      Transform* t = transform().Find(c.path);
      o = t ? &t->gameObject() : nullptr;
      if (!o) Warn("@" + c.path, "no child \"" + c.path + "\" for the clip of state \"" + GetCurrentStateName() + "\"");
    }
    bound_.emplace_back(o);
  }
}

void Animator::Sample() {
  const auto& clip = controller->states[size_t(state_)].clip;
  if (!clip) return;
  float t = float(time_);
  if (clip->loop && clip->length > 0)
    t = std::fmod(t, clip->length);
  else
    t = std::min(t, clip->length);
  Ref<Animator> self(this);
  unsigned gen = generation_;
  for (size_t i = 0; i < clip->curves.size() && i < bound_.size(); ++i) {
    GameObject* o = bound_[i].get();
    if (!o) continue;
    const auto& c = clip->curves[i];
    try {
      c.binding->set(*o, AnimationClip::Sample(c, t));
    } catch (const std::exception& e) {
      Warn("!" + c.property, "setting \"" + c.property + "\" failed: " + e.what());
    }
    // A key may switch off this animator's own object.
    if (!self || gen != generation_) return;
  }
}

void Animator::FireEvents() {
  const auto& clip = controller->states[size_t(state_)].clip;
  double to = time_;
  double from = eventsDoneTo_;
  eventsDoneTo_ = to;
  if (!clip || clip->events.empty() || to <= from) return;
  double len = clip->length;
  std::vector<const AnimationClip::Event*> due;
  if (clip->loop && len > 0) {
    long long first = std::max(0LL, (long long)std::floor(from / len));
    long long last = (long long)std::floor(to / len);
    for (long long n = first; n <= last && n - first < 1000; ++n)
      for (auto& e : clip->events) {
        double at = double(n) * len + e.time;
        if (at > from && at <= to && e.time < len) due.push_back(&e);
      }
  } else {
    for (auto& e : clip->events)
      if (e.time > from && e.time <= to) due.push_back(&e);
  }
  if (due.empty()) return;
  Ref<Animator> self(this);
  unsigned gen = generation_;
  Ref<GameObject> obj(&gameObject());
  for (auto* e : due) {
    // Every component of the object with that operation, as data binds buttons.
    std::vector<Ref<Component>> comps;
    for (auto& c : obj->components()) comps.emplace_back(c.get());
    bool found = false;
    for (auto& r : comps) {
      Component* c = r.get();
      if (!c || !c->typeInfo()) continue;
      if (auto* op = c->typeInfo()->FindOp(e->op)) {
        found = true;
        Engine::SafeCall("Animation event", [&] { (*op)(*c, e->arg); });
        if (!obj) return;
      }
    }
    if (!found && self) Warn("%" + e->op, "no component has the operation \"" + e->op + "\" for an animation event");
    if (!self || gen != generation_) return;
  }
}

void Animator::Advance(float dt) {
  if (!controller) return;
  EnsureParams();
  Ref<Animator> self(this);
  if (pendingEntry_ || state_ < 0) {
    pendingEntry_ = false;
    state_ = -1;
    ChangeState(controller->entry);
    if (!self || !isActiveAndEnabled() || state_ < 0) return;
  } else {
    time_ += double(dt) * speed * controller->states[size_t(state_)].speed;
    FireEvents();
    if (!self || !isActiveAndEnabled()) return;
  }
  if (const AnimatorTransition* t = PickTransition()) {
    for (auto& c : t->conditions)
      if (controller->parameters[size_t(c.parameter)].type == AnimatorParameterType::Trigger)
        params_[size_t(c.parameter)].b = false;  // used up by the transition that fired
    ChangeState(t->to);
    if (!self || !isActiveAndEnabled()) return;
  }
  if (state_ < 0 || pendingEntry_) return;
  FireEvents();
  if (!self || !isActiveAndEnabled()) return;
  Sample();
}

NEST_COMPONENT(StateMachineBehaviour, Behaviour) {}

NEST_COMPONENT(Animator, Component) {
  t.Field("controller", &Animator::controller);
  t.Field("speed", &Animator::speed);
  t.Op("SetTrigger", &Animator::SetTrigger);
  t.Op("ResetTrigger", &Animator::ResetTrigger);
  t.Op("Play", &Animator::Play);
}

}  // namespace nest
