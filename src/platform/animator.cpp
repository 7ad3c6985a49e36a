/*
 * Plays animation state machines on game objects and writes sampled clip values through a table of
 * named property setters. Once per animation stage the engine system walks the list of switched-on
 * animators; each moves its clock, fires due events, may take a transition and then applies its
 * clip. Hooks, events and setters can call back in, switch the animator off or destroy it. A
 * generation counter, raised by state changes, switching on or off and controller changes, works
 * with a self reference to tell interrupted code to stop.
 */
#include "platform/animator.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/boot_state.h"
#include "platform/data.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/registry.h"

namespace nest {

// ---------------------------------------------------------------- properties

namespace {
// Filled by static initialisers before main, like the component registry, so
// it lives for the process and is no engine-run state.
std::map<std::string, AnimationProperties::Binding>& Bindings() {
  // Built on first use, so static initialisers in other source files can register in whatever
  // order they run. The map keeps its elements in place as it grows, which matters because curves
  // store the pointer that Find returns.
  static std::map<std::string, AnimationProperties::Binding> m;
  return m;
}
}  // namespace

// Wraps the typed setter so that all kinds share one signature. std::get throws if the value holds
// another type; the controller parser avoids that by reading each key according to the kind stored
// here. Registering a name again replaces its binding.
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
      // The angles are set as a whole, so the current three are read, one is replaced and all are
      // written back.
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
  // Outside the key times the end values hold, so the search below runs only with t strictly
  // between the first and last key. That keeps k[i] in range. An empty curve gives the float 0.
  const auto& k = c.keys;
  if (k.empty()) return 0.f;
  if (t <= k.front().time) return k.front().value;
  if (t >= k.back().time) return k.back().value;
  // The scan goes past keys with equal times, so two keys at one time make a jump: with (0, 0),
  // (1, 5), (1, 9), (2, 9), t = 1 ends at i = 3 and gives 9, while just before 1 the curve still
  // heads for 5.
  size_t i = 1;
  while (i < k.size() && k[i].time <= t) ++i;  // k[i - 1].time <= t < k[i].time
  const Key& a = k[i - 1];
  const Key& b = k[i];
  float span = b.time - a.time;
  // For keys (1, 10) and (3, 20) at t = 1.5, span is 2, p is 0.25 and the result is 12.5.
  float p = span > 0 ? (t - a.time) / span : 1.f;
  if (auto* fa = std::get_if<float>(&a.value)) return *fa + (std::get<float>(b.value) - *fa) * p;
  if (auto* va = std::get_if<Vector3>(&a.value)) return *va + (std::get<Vector3>(b.value) - *va) * p;
  return a.value;  // stepped
}

// ---------------------------------------------------------------- the system

namespace {
// The animators switched on, in that order, for one engine run.
struct PlayingList {
  std::vector<Ref<Animator>> list;
};
std::vector<Ref<Animator>>& Playing() { return BootState<PlayingList>().list; }

class AnimatorSystem final : public EngineSystem {
 public:
  const char* Name() const override { return "Animators"; }
  int Order() const override { return 610; }  // after the tweens
  // The list and the controller cache start empty at every boot; shutting
  // down lets go of them early.
  void Shutdown() override {
    Playing().clear();
    AnimatorController::ClearCache();
  }
  void Animate(float dt) override { Animator::AdvanceAll(dt); }
};
NEST_SYSTEM(AnimatorSystem);
}  // namespace

// ---------------------------------------------------------------- animator

Animator::Animator(const Animator& o) : Component(o), controller(o.controller), speed(o.speed) {
  // The source may not have built its values yet. Bringing it up to date first makes the copied
  // paramsFor_ match the copied controller, so the copy's own EnsureParams keeps the values. The
  // other fields keep their defaults; listed_ in particular must be false, or the copy's OnEnable
  // would not list it.
  o.EnsureParams();
  params_ = o.params_;
  paramsFor_ = o.paramsFor_;
}

Animator::~Animator() = default;

// Parameters and hooks are not touched here: EnsureParams and CallHooks notice the new pointer and
// rebuild on next use. The raised generation makes loops still running for the old controller give
// up at their next check.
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
  // An animator switched off and on again between two stages is still in the list; a second entry
  // would advance it twice per stage.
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
  // Walked by index because an Advance may switch on another animator, and that push_back can
  // reallocate the vector. Entries are removed only after the loop.
  auto& list = Playing();
  size_t n = list.size();  // animators switched on during this stage start at the next
  for (size_t i = 0; i < n; ++i) {
    Animator* a = list[i].get();
    if (a && a->isActiveAndEnabled()) a->Advance(dt);
  }
  // An animator that leaves the list alive must have listed_ reset, or its next OnEnable would not
  // add it again.
  std::erase_if(list, [](const Ref<Animator>& r) {
    if (r && r->isActiveAndEnabled()) return false;
    if (r) r->listed_ = false;
    return true;
  });
}

void Animator::Warn(const std::string& key, const std::string& text) const {
  if (warned_.insert(key).second) Debug::LogWarning("Animator on \"" + gameObject().Path() + "\": " + text);
}

// Builds the values from the defaults on first use and after a controller change. With the same
// controller they are left alone, which is how they survive switching off and on.
void Animator::EnsureParams() const {
  if (paramsFor_ == controller && controller) return;
  params_.clear();
  paramsFor_ = controller;
  if (!controller) return;
  for (auto& p : controller->parameters) params_.push_back({p.defaultFloat, p.defaultInt, p.defaultBool});
}

// With numeric set, Int and Float stand in for each other. Null means the cause went to Warn, and
// the callers then do nothing or return zero. Do not keep the pointer: a controller change
// rebuilds params_.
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
// The int half is cut toward zero: 2.9 is stored as f = 2.9 and i = 2. A condition on an Int
// parameter looks at i, so it sees 2.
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

// Keeps growing past 1 in a looping clip: 5 seconds into a 2 second clip gives 2.5. A zero length
// gives 1, so an exit time of 1 or less passes at once.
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
  // Play before the first stage replaces the entry state. If the flag stayed set, the next Advance
  // would enter the entry state over it; with state_ at -1 no exit hooks run.
  if (pendingEntry_) {
    pendingEntry_ = false;
    state_ = -1;
  }
  ChangeState(s);
}

void Animator::CallHooks(int s, bool enter, unsigned gen) {
  if (hooksFor_ != controller) {
    hooks_.assign(controller->states.size(), {});
    hooksMade_.assign(controller->states.size(), false);
    hooksFor_ = controller;
  }
  if (!hooksMade_[size_t(s)]) {
    hooksMade_[size_t(s)] = true;
    for (auto& spec : controller->states[size_t(s)].hooks) {
      std::unique_ptr<Component> c = spec.type->create();
      LoadContext ctx;
      ctx.file = controller->source;
      Engine::SafeCall("Animator hook", [&] { ApplyFields(*c, *spec.fields, ctx); });
      if (auto* h = dynamic_cast<StateMachineBehaviour*>(c.get())) {
        c.release();
        hooks_[size_t(s)].emplace_back(h);
      }
    }
  }
  Ref<Animator> self(this);
  auto list = hooks_[size_t(s)];  // kept alive through the calls
  for (auto& h : list) {
    // A hook may destroy the animator, so self is tested before the member is read. A changed
    // generation means this state change is outdated, and its remaining hooks are skipped.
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
  // Each change takes its own number. If the number has moved on after the exit hooks, a nested
  // change has already set its state or the animator is off, and this older change must not
  // overwrite that.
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
  // The new state is complete before its enter hooks run, so they can query it or call Play.
  // eventsDoneTo_ starts at -1 so that an event at time 0 still counts as not yet fired.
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
        // An Int is compared with the nearest whole number, so a threshold of 2.6 matches 3.
        // Greater and Less keep the fraction: 3 is greater than 2.6.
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

// Looks up the curve targets once per state change instead of per frame. Each curve gets an entry,
// empty where no child matches, so an index means the same curve in both lists. Children added or
// renamed later are found only at the next state change.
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
  // At time 5, a clip of length 2 is sampled at 1 if it loops and at its end, 2, if it does not.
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

// Fires the events after eventsDoneTo_ up to and including time_, so one on a frame boundary fires
// in one frame and not again in the next. The mark moves before any operation runs, which lets
// Advance call this twice per stage without repeats.
void Animator::FireEvents() {
  const auto& clip = controller->states[size_t(state_)].clip;
  double to = time_;
  double from = eventsDoneTo_;
  eventsDoneTo_ = to;
  if (!clip || clip->events.empty() || to <= from) return;
  double len = clip->length;
  std::vector<const AnimationClip::Event*> due;
  if (clip->loop && len > 0) {
    // One pass per loop the span touches. With length 2, an event at 0.5 and time going from 1.8
    // to 4.6, n runs from 0 to 2 and the candidates are 0.5, 2.5 and 4.5; the last two fire. The
    // max turns the starting -1 into loop 0.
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
        Engine::SafeCall("Animation event", [&] { (*op)(*c, *e->arg); });
        if (!obj) return;
      }
    }
    if (!found && self) Warn("%" + e->op, "no component has the operation \"" + e->op + "\" for an animation event");
    // Checked after the component loop, so the components share this event, but later due events
    // are dropped once the state has changed.
    if (!self || gen != generation_) return;
  }
}

void Animator::Advance(float dt) {
  if (!controller) return;
  EnsureParams();
  Ref<Animator> self(this);
  if (pendingEntry_ || state_ < 0) {
    // The clock does not move on the entry stage, so the clip is first sampled at time 0. The flag
    // is cleared first, since a Play from an enter hook would otherwise treat the entry as still
    // pending.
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
    // Triggers are cleared before the state changes, so one set again by a hook of this change is
    // kept for a later stage.
    for (auto& c : t->conditions)
      if (controller->parameters[size_t(c.parameter)].type == AnimatorParameterType::Trigger)
        params_[size_t(c.parameter)].b = false;  // used up by the transition that fired
    ChangeState(t->to);
    if (!self || !isActiveAndEnabled()) return;
  }
  if (state_ < 0 || pendingEntry_) return;
  // After an entry or a transition this fires the new state's events at time 0; otherwise the span
  // is empty and it returns at once.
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
