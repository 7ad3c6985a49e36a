/*
 * Runs tweens as heap-allocated cores that a per-run manager owns and that handles reach only by
 * id. The factory functions go through Tween::Custom, which queues a core in `added`; the engine's
 * animation step moves the queue to `active` and takes each core through its delay, the read of
 * its start value, the eased setter calls and completion. Ending a tween only flags its core dead.
 * The sweep that frees flagged cores waits until no update or kill is in progress, so a callback
 * can kill its own tween while that core is still in use.
 */
#include "platform/tween.h"

#include <cmath>
#include <memory>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/boot_state.h"
#include "platform/engine.h"
#include "platform/log.h"

namespace nest {

// ---------------------------------------------------------------- easing

namespace {
constexpr float kPi = 3.14159265358979f;
constexpr float kBack = 1.70158f;

// Four parabolas of equal steepness, each shifted so that it meets its neighbour at height 1. At t
// = 1/2.75 the first gives 7.5625 / 2.75² = 1, and the second starts there with 0.25 + 0.75 = 1.
// The last also reaches 1 at t = 1: 0.015625 + 0.984375.
float OutBounce(float t) {
  const float n = 7.5625f, d = 2.75f;
  if (t < 1 / d) return n * t * t;
  if (t < 2 / d) {
    t -= 1.5f / d;
    return n * t * t + 0.75f;
  }
  if (t < 2.5f / d) {
    t -= 2.25f / d;
    return n * t * t + 0.9375f;
  }
  t -= 2.625f / d;
  return n * t * t + 0.984375f;
}
}  // namespace

float EaseValue(Ease e, float t) {
  // The ends are settled before the switch because some formulas miss them: InExpo at 0 would give
  // 2^-10, about 0.001. Inside the switch t lies strictly between 0 and 1, which also keeps the
  // square roots of the Circ curves real.
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  switch (e) {
    case Ease::Linear:
      return t;
    case Ease::InSine:
      return 1 - std::cos(t * kPi / 2);
    case Ease::OutSine:
      return std::sin(t * kPi / 2);
    case Ease::InOutSine:
      return -(std::cos(kPi * t) - 1) / 2;
    case Ease::InQuad:
      return t * t;
    case Ease::OutQuad:
      return 1 - (1 - t) * (1 - t);
    case Ease::InOutQuad:
      // The in-out curves squeeze the in form into the first half and the out form into the
      // second. Both branches must agree at 0.5: here 2 * 0.25 = 0.5 and 1 - 1 / 2 = 0.5.
      return t < 0.5f ? 2 * t * t : 1 - std::pow(-2 * t + 2, 2.f) / 2;
    case Ease::InCubic:
      return t * t * t;
    case Ease::OutCubic:
      return 1 - std::pow(1 - t, 3.f);
    case Ease::InOutCubic:
      return t < 0.5f ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3.f) / 2;
    case Ease::InQuart:
      return t * t * t * t;
    case Ease::OutQuart:
      return 1 - std::pow(1 - t, 4.f);
    case Ease::InOutQuart:
      return t < 0.5f ? 8 * t * t * t * t : 1 - std::pow(-2 * t + 2, 4.f) / 2;
    case Ease::InExpo:
      return std::pow(2.f, 10 * t - 10);
    case Ease::OutExpo:
      return 1 - std::pow(2.f, -10 * t);
    case Ease::InOutExpo:
      return t < 0.5f ? std::pow(2.f, 20 * t - 10) / 2 : (2 - std::pow(2.f, -20 * t + 10)) / 2;
    case Ease::InCirc:
      return 1 - std::sqrt(1 - t * t);
    case Ease::OutCirc:
      return std::sqrt(1 - (t - 1) * (t - 1));
    case Ease::InOutCirc:
      return t < 0.5f ? (1 - std::sqrt(1 - 4 * t * t)) / 2 : (std::sqrt(1 - std::pow(-2 * t + 2, 2.f)) + 1) / 2;
    case Ease::InElastic:
      return -std::pow(2.f, 10 * t - 10) * std::sin((10 * t - 10.75f) * (2 * kPi / 3));
    case Ease::OutElastic:
      return std::pow(2.f, -10 * t) * std::sin((10 * t - 0.75f) * (2 * kPi / 3)) + 1;
    case Ease::InOutElastic: {
      const float c = 2 * kPi / 4.5f;
      return t < 0.5f ? -(std::pow(2.f, 20 * t - 10) * std::sin((20 * t - 11.125f) * c)) / 2
                      : std::pow(2.f, -20 * t + 10) * std::sin((20 * t - 11.125f) * c) / 2 + 1;
    }
    case Ease::InBack:
      return (kBack + 1) * t * t * t - kBack * t * t;
    case Ease::OutBack: {
      float u = t - 1;
      return 1 + (kBack + 1) * u * u * u + kBack * u * u;
    }
    case Ease::InOutBack: {
      // Each half is drawn at half height, which would halve the overshoot. With kBack the curve
      // overshoots by about 10 %; the larger constant gives about 20 %, and half of that is 10 %
      // again.
      const float c = kBack * 1.525f;
      return t < 0.5f ? (std::pow(2 * t, 2.f) * ((c + 1) * 2 * t - c)) / 2
                      : (std::pow(2 * t - 2, 2.f) * ((c + 1) * (t * 2 - 2) + c) + 2) / 2;
    }
    case Ease::InBounce:
      return 1 - OutBounce(1 - t);
    case Ease::OutBounce:
      return OutBounce(t);
    case Ease::InOutBounce:
      // For t = 0.25 the first branch takes OutBounce(0.5) = 0.765625 and returns (1 - 0.765625) /
      // 2, about 0.117.
      return t < 0.5f ? (1 - OutBounce(1 - 2 * t)) / 2 : (1 + OutBounce(2 * t - 1)) / 2;
  }
  // Reached only with a value outside the enumerators, which then eases linearly.
  return t;
}

// ---------------------------------------------------------------- manager

namespace {

// The whole state of one tween. Cores are held by unique_ptr, so a TweenCore& or a pointer in
// `byId` stays valid while the lists grow.
struct TweenCore {
  long long id = 0;
  std::function<void()> start;
  std::function<void(float)> apply;
  // Tells a target that was never set from one that was destroyed, since the Ref is empty in both
  // cases. `hasLink` does the same for the link.
  bool hasTarget = false;
  Ref<Object> target;
  // Kept as a number so that Kill and IsTweening can match without touching a target that may
  // already be gone.
  int targetId = 0;
  int targetOwnerId = 0;  // the GameObject of a component target
  bool hasLink = false;
  Ref<Object> link;
  float duration = 0;
  float delay = 0;
  Ease ease = Ease::OutQuad;
  std::function<float(float)> curve;
  // At least 1, or -1 for endless; SetLoops keeps it that way.
  int loops = 1;
  LoopType loopType = LoopType::Restart;
  std::function<void()> onUpdate, onComplete;
  double elapsed = 0;  // since the first update, delay included
  bool started = false;
  // Goes from false to true once and is never reset. From then on Find hides the core, so handles
  // see the tween as ended even before it is freed.
  bool dead = false;
};

// Ids never repeat, not even across engine runs, so a handle kept from an
// earlier run can never reach a tween of this one.
long long NextId() {
  // Starts at 1, so the id 0 of a default-constructed Tweener matches no tween.
  static long long next = 1;
  return next++;
}

// The tweens of one engine run.
struct Manager {
  std::vector<std::unique_ptr<TweenCore>> active;  // in start order
  std::vector<std::unique_ptr<TweenCore>> added;   // join `active` at the next update
  // Does not own the cores. Sweep removes an entry right before its core is freed, so the pointers
  // here do not dangle.
  std::unordered_map<long long, TweenCore*> byId;
  int busy = 0;  // inside an update or a kill: cores are only flagged, never freed

  // Frees the cores at once without looking at `busy`, so it must not run while a tween callback
  // is on the stack.
  void Clear() {
    active.clear();
    added.clear();
    byId.clear();
  }
  void Sweep() {
    // An update or kill further up the stack still holds references to cores. The outermost Busy
    // sweeps again when it ends, so nothing flagged now is forgotten.
    if (busy) return;
    for (auto* list : {&active, &added})
      std::erase_if(*list, [this](const std::unique_ptr<TweenCore>& t) {
        if (!t->dead) return false;
        byId.erase(t->id);
        return true;
      });
  }
  TweenCore* Find(long long id) const {
    auto it = byId.find(id);
    return (it == byId.end() || it->second->dead) ? nullptr : it->second;
  }
};

Manager& M() { return BootState<Manager>(); }

// Scope guard for code that runs callbacks. It nests: a Kill inside an update raises the count to
// 2, its end lowers it to 1 and the sweep does nothing; the end of the update brings it to 0 and
// the dead cores are freed.
struct Busy {
  Busy() { ++M().busy; }
  ~Busy() {
    --M().busy;
    M().Sweep();
  }
};

// A target or link that was never set counts as alive; only one that was set and has since been
// destroyed ends the tween.
bool Alive(const TweenCore& t) { return (!t.hasTarget || t.target) && (!t.hasLink || t.link); }

float Eased(const TweenCore& t, float lin) {
  // The ends are fixed here for custom curves too, so a curve is never asked for 0 or 1 and cannot
  // make a tween miss its end value.
  if (lin <= 0) return 0;
  if (lin >= 1) return 1;
  return t.curve ? t.curve(lin) : EaseValue(t.ease, lin);
}

// Game code (getters, setters, callbacks) may throw; a throwing getter or
// setter ends its tween so the error is logged once, not every frame.
template <class F>
bool Guard(const char* what, const F& fn) {
  // An empty std::function counts as success, so callbacks that were not set are skipped. The test
  // is compiled only for callables that convert to bool, which lambdas with captures do not.
  if constexpr (std::is_constructible_v<bool, const F&>)
    if (!fn) return true;
  try {
    fn();
    return true;
  } catch (const std::exception& e) {
    Debug::LogError(std::string("Tween ") + what + ": " + e.what());
    return false;
  }
}

bool Begin(TweenCore& t) {
  if (t.started) return true;
  // Set before the call so that a start function which completes its own tween does not run a
  // second time from Finish.
  t.started = true;
  if (!Guard("start", t.start)) {
    t.dead = true;
    return false;
  }
  return true;
}

// Sets the value for a linear progress; false once the tween has ended.
bool ApplyAt(TweenCore& t, float lin) {
  float p = Eased(t, lin);
  if (!Guard("setter", [&] { t.apply(p); })) {
    t.dead = true;
    return false;
  }
  // The setter may have destroyed the target or the linked object, and then OnUpdate must not run.
  if (!Alive(t)) {
    t.dead = true;
    return false;
  }
  auto fn = t.onUpdate;  // the callback may replace it
  // The result is ignored: a throwing OnUpdate is logged but does not end the tween, unlike a
  // throwing setter.
  Guard("OnUpdate", fn);
  return !t.dead;
}

// Jumps to the end value and completes. The core is flagged dead first so a
// callback that kills or completes it again does nothing.
void Finish(TweenCore& t) {
  if (t.dead) return;
  // Begin matters when a tween is completed during its delay: the start value has not been read
  // yet, and a Yoyo tween that ends at its start needs it.
  if (!Alive(t) || !Begin(t)) {
    t.dead = true;
    return;
  }
  t.dead = true;
  // Two Yoyo loops go there and back, so the tween ends at its start value; three end at the
  // target. Endless loops (-1) fail the `loops > 0` test and end at the target.
  bool backAtStart = t.loopType == LoopType::Yoyo && t.loops > 0 && t.loops % 2 == 0;
  float p = Eased(t, backAtStart ? 0.f : 1.f);
  // The core is already dead, so a failing setter or a destroyed target only has to skip both
  // callbacks.
  if (!Guard("setter", [&] { t.apply(p); }) || !Alive(t)) return;
  auto up = t.onUpdate;
  Guard("OnUpdate", up);
  // Tested again because OnUpdate may have destroyed the owner of the completion callback.
  if (!Alive(t)) return;
  auto done = t.onComplete;
  Guard("OnComplete", done);
}

// One frame of one tween. The order matters: owner check, delay, start read, then the value, so
// nothing of a destroyed target is read or written.
void Advance(TweenCore& t, float dt) {
  if (!Alive(t)) {
    t.dead = true;
    return;
  }
  t.elapsed += dt;
  // The tolerance lets float frame times that add up to just under the delay start the tween on
  // the expected frame.
  if (t.elapsed + 1e-6 < t.delay) return;
  if (!Begin(t)) return;
  if (t.dead) return;  // the start read killed it
  // Must come before the division by the duration. It also makes an endless tween of zero duration
  // finish instead of looping.
  if (t.duration <= 0) {
    Finish(t);
    return;
  }
  // Time past the delay counts at once: with a delay of 0.1, a duration of 1 and a first step of
  // 0.25, the first value shown is at progress 0.15. The max covers the tolerance above, where a
  // slightly negative time would floor to loop -1 and show progress near 1.
  double run = std::max(0.0, t.elapsed - t.delay);
  double d = t.duration;
  // A little slack so float frame times that sum to the duration finish it.
  if (t.loops >= 0 && run >= d * t.loops - 1e-5) {
    Finish(t);
    return;
  }
  double q = run / d;
  double k = std::floor(q);
  float local = float(q - k);
  // With a duration of 2, Yoyo and run = 3.5, q is 1.75: loop 1 is a backward one, and its 0.75
  // becomes 0.25. The easing is applied afterwards, so the way back retraces the same curve.
  bool backward = t.loopType == LoopType::Yoyo && (long long)k % 2 == 1;
  ApplyAt(t, backward ? 1 - local : local);
}

void Update(float dt) {
  auto& m = M();
  for (auto& t : m.added) m.active.push_back(std::move(t));
  m.added.clear();
  // Callbacks add new tweens to `added`, and Busy holds off the sweep, so `active` and the
  // reference `t` below stay valid. Its destructor frees whatever ended in this pass.
  Busy busy;
  size_t n = m.active.size();  // tweens started from callbacks wait for the next update
  for (size_t i = 0; i < n; ++i) {
    TweenCore& t = *m.active[i];
    // An earlier tween's callback may have killed this one in the same pass.
    if (!t.dead) Advance(t, dt);
  }
}

TweenCore* Core(long long id) { return M().Find(id); }

// Ties the manager to the engine: Animate is the only caller of Update, so tweens move only with
// the dt it is given.
class TweenSystem final : public EngineSystem {
 public:
  const char* Name() const override { return "Tweens"; }
  int Order() const override { return 600; }
  // The manager starts empty at every boot; shutting down drops the tweens
  // with the objects they move.
  void Shutdown() override { M().Clear(); }
  void Animate(float dt) override { Update(dt); }
};
NEST_SYSTEM(TweenSystem);

// Gives 0 for a target that is not a component. SetTarget stores the result, which is how killing
// a GameObject also finds the tweens on its components.
int OwnerIdOf(const Object* o) {
  if (auto* c = dynamic_cast<const Component*>(o)) return c->gameObject().GetInstanceID();
  return 0;
}

}  // namespace

// ---------------------------------------------------------------- handles

Tweener& Tweener::SetDelay(float s) {
  // Progress is elapsed time minus delay, so changing the delay of a tween that is already running
  // shifts its position.
  if (auto* t = Core(id_)) t->delay = std::max(0.f, s);
  return *this;
}
Tweener& Tweener::SetEase(Ease e) {
  if (auto* t = Core(id_)) {
    t->ease = e;
    // Eased prefers a custom curve, so a leftover one would hide the new ease.
    t->curve = nullptr;
  }
  return *this;
}
Tweener& Tweener::SetEase(std::function<float(float)> curve) {
  // An empty function brings back the Ease stored earlier.
  if (auto* t = Core(id_)) t->curve = std::move(curve);
  return *this;
}
Tweener& Tweener::SetLoops(int loops, LoopType type) {
  if (auto* t = Core(id_)) {
    // Any negative count becomes -1, and 0 becomes 1.
    t->loops = loops < 0 ? -1 : std::max(1, loops);
    t->loopType = type;
  }
  return *this;
}
Tweener& Tweener::OnUpdate(std::function<void()> fn) {
  if (auto* t = Core(id_)) t->onUpdate = std::move(fn);
  return *this;
}
Tweener& Tweener::OnComplete(std::function<void()> fn) {
  if (auto* t = Core(id_)) t->onComplete = std::move(fn);
  return *this;
}
Tweener& Tweener::SetLink(const Object& owner) {
  if (auto* t = Core(id_)) {
    t->hasLink = true;
    t->link = Ref<Object>(const_cast<Object*>(&owner));
  }
  return *this;
}
Tweener& Tweener::SetTarget(const Object& target) {
  if (auto* t = Core(id_)) {
    Object* o = const_cast<Object*>(&target);
    // Changes which object Kill finds and whose destruction ends the tween. The start and apply
    // functions keep working on whatever they captured.
    t->hasTarget = true;
    t->target = Ref<Object>(o);
    t->targetId = o->GetInstanceID();
    t->targetOwnerId = OwnerIdOf(o);
  }
  return *this;
}
void Tweener::Kill(bool complete) {
  TweenCore* t = Core(id_);
  if (!t) return;
  // Keeps the core allocated until its callbacks have returned. Outside an update, the end of this
  // scope frees it right away.
  Busy busy;
  if (complete)
    Finish(*t);
  else
    t->dead = true;
}
bool Tweener::IsActive() const { return Core(id_) != nullptr; }

// ---------------------------------------------------------------- starting

Tweener Tween::Custom(std::function<void()> start, std::function<void(float)> apply, const Object& target,
                      float duration) {
  auto& m = M();
  auto t = std::make_unique<TweenCore>();
  t->id = NextId();
  t->start = std::move(start);
  t->apply = std::move(apply);
  // Negative, infinite and NaN durations become 0, which ends the tween at its first update after
  // the delay.
  t->duration = std::isfinite(duration) ? std::max(0.f, duration) : 0.f;
  // Made before the move below empties `t`. The core must also be in `byId` before SetTarget is
  // called, since that looks it up by id.
  Tweener h(t->id);
  m.byId[t->id] = t.get();
  m.added.push_back(std::move(t));
  h.SetTarget(target);
  return h;
}

namespace {
// A tween of one transform: the Ref stays valid for the tween's life since
// a dead target ends it before any apply.
template <class Start, class Apply>
Tweener OnTransform(Transform& tr, float duration, Start start, Apply apply) {
  Transform* p = &tr;
  return Tween::Custom([p, start] { start(*p); }, [p, apply](float k) { apply(*p, k); }, tr, duration);
}
}  // namespace

Tweener Tween::DOMove(Transform& t, const Vector3& to, float d) {
  // The start and apply functions are separate std::functions; the shared pointer carries the
  // start value from one to the other.
  auto from = std::make_shared<Vector3>();
  return OnTransform(
      t, d, [from](Transform& x) { *from = x.position(); },
      [from, to](Transform& x, float k) { x.SetPosition(LerpValue(*from, to, k)); });
}

namespace {
Tweener MoveAxis(Transform& t, int axis, float to, float d, bool local) {
  auto from = std::make_shared<float>();
  return OnTransform(
      t, d, [from, axis, local](Transform& x) { *from = (local ? x.localPosition : x.position())[axis]; },
      [from, axis, local, to](Transform& x, float k) {
        float v = Tween::LerpValue(*from, to, k);
        if (local) {
          x.localPosition[axis] = v;
        } else {
          // The position is read again on every step, so the other two axes keep what another
          // tween or game code gave them.
          Vector3 p = x.position();
          p[axis] = v;
          x.SetPosition(p);
        }
      });
}
}  // namespace

Tweener Tween::DOMoveX(Transform& t, float to, float d) { return MoveAxis(t, 0, to, d, false); }
Tweener Tween::DOMoveY(Transform& t, float to, float d) { return MoveAxis(t, 1, to, d, false); }
Tweener Tween::DOLocalMoveX(Transform& t, float to, float d) { return MoveAxis(t, 0, to, d, true); }
Tweener Tween::DOLocalMoveY(Transform& t, float to, float d) { return MoveAxis(t, 1, to, d, true); }
Tweener Tween::DOLocalMoveZ(Transform& t, float to, float d) { return MoveAxis(t, 2, to, d, true); }

Tweener Tween::DOLocalMove(Transform& t, const Vector3& to, float d) {
  auto from = std::make_shared<Vector3>();
  return OnTransform(
      t, d, [from](Transform& x) { *from = x.localPosition; },
      [from, to](Transform& x, float k) { x.localPosition = LerpValue(*from, to, k); });
}

Tweener Tween::DOScale(Transform& t, const Vector3& to, float d) {
  auto from = std::make_shared<Vector3>();
  return OnTransform(
      t, d, [from](Transform& x) { *from = x.localScale; },
      [from, to](Transform& x, float k) { x.localScale = LerpValue(*from, to, k); });
}
Tweener Tween::DOScale(Transform& t, float s, float d) { return DOScale(t, Vector3(s, s, s), d); }

namespace {
Tweener Rotate(Transform& t, const Vector3& euler, float d, RotateMode mode, bool local) {
  auto get = [local](Transform& x) { return local ? x.localRotation : x.rotation(); };
  auto set = [local](Transform& x, const Quaternion& q) {
    if (local)
      x.localRotation = q;
    else
      x.SetRotation(q);
  };
  if (mode == RotateMode::Fast) {
    // The end orientation is fixed at creation, the start orientation when the tween starts.
    Quaternion to = QuatFromEuler(euler);
    auto from = std::make_shared<Quaternion>();
    return OnTransform(
        t, d, [from, get](Transform& x) { *from = get(x); },
        [from, to, set](Transform& x, float k) {
          // Slerp takes the short way; exact ends keep a zero-duration tween exact.
          if (k == 1)
            set(x, to);
          else if (k == 0)
            set(x, *from);
          else
            set(x, glm::normalize(glm::slerp(*from, to, k)));
        });
  }
  // Interpolates the three angles separately, so from 0 to 360 the halfway point is 180. A
  // quaternion holds no count of turns, so the start angles are whatever EulerFromQuat gives for
  // the current orientation.
  auto from = std::make_shared<Vector3>();
  return OnTransform(
      t, d, [from, get](Transform& x) { *from = EulerFromQuat(get(x)); },
      [from, euler, set](Transform& x, float k) { set(x, QuatFromEuler(Tween::LerpValue(*from, euler, k))); });
}
}  // namespace

Tweener Tween::DOLocalRotate(Transform& t, const Vector3& e, float d, RotateMode m) { return Rotate(t, e, d, m, true); }
Tweener Tween::DORotate(Transform& t, const Vector3& e, float d, RotateMode m) { return Rotate(t, e, d, m, false); }

Tweener Tween::DOFade(std::function<float()> get, std::function<void(float)> set, const Object& target, float to,
                      float duration) {
  auto from = std::make_shared<float>();
  return Custom([get, from] { *from = get(); }, [set, from, to](float k) { set(LerpValue(*from, to, k)); }, target,
                duration);
}

// ---------------------------------------------------------------- killing

int Tween::Kill(const Object& target, bool complete) {
  auto& m = M();
  int id = target.GetInstanceID();
  bool isObject = dynamic_cast<const GameObject*>(&target) != nullptr;
  std::vector<long long> hits;  // by id: completions may start new tweens
  for (auto* list : {&m.active, &m.added})
    for (auto& t : *list)
      if (!t->dead && t->hasTarget && (t->targetId == id || (isObject && t->targetOwnerId == id)))
        hits.push_back(t->id);
  Busy busy;
  int n = 0;
  // Each id is looked up again because a completion may have ended a later hit; such a tween is
  // neither touched nor counted.
  for (long long h : hits)
    if (TweenCore* t = m.Find(h)) {
      ++n;
      if (complete)
        Finish(*t);
      else
        t->dead = true;
    }
  return n;
}

void Tween::KillAll() {
  auto& m = M();
  for (auto* list : {&m.active, &m.added})
    for (auto& t : *list) t->dead = true;
  // During an update this does nothing, and the end of the update frees the flagged cores. No
  // completion or update callbacks run.
  m.Sweep();
}

// Also true for a tween still waiting in its delay or for its first update.
bool Tween::IsTweening(const Object& target) {
  int id = target.GetInstanceID();
  bool isObject = dynamic_cast<const GameObject*>(&target) != nullptr;
  for (auto* list : {&M().active, &M().added})
    for (auto& t : *list)
      if (!t->dead && t->hasTarget && (t->targetId == id || (isObject && t->targetOwnerId == id))) return true;
  return false;
}

int Tween::ActiveCount() {
  int n = 0;
  for (auto* list : {&M().active, &M().added})
    for (auto& t : *list)
      if (!t->dead) ++n;
  return n;
}

}  // namespace nest
