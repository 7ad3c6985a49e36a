// Tweens: a value moved from where it is to a target over time, with an
// easing, an optional delay, loops and callbacks. One manager advances them
// all in the animation stage of the frame, in the order they were started,
// so when two tweens drive the same value the newer one decides it.
//
//   Tween::DOScale(board, 1, 0.5f).SetEase(Ease::OutBack);
//   Tween::DOLocalRotate(t, {0, 0, z + 90}, 0.5f).OnComplete([m = Ref(mask)] { ... });
//   Tween::To(*this, [this] { return shown; }, [this](float v) { Show(v); }, 1, 3);
//
// Rules:
// - Start values are read when the tween starts, that is at its first update
//   after the delay, not when it is created.
// - Every tween has a target from the start: the transform it moves, the
//   renderer or image it fades, or the owner a value tween is made for (the
//   component whose code its getter, setter and callbacks are). A tween whose
//   target is destroyed ends silently: no update or completion call, so its
//   callbacks never touch a dead owner.
// - Callbacks that belong to another object than the target end with it too
//   once the tween is linked to it (SetLink).
// - A zero-duration tween applies its end value at the manager's next update
//   (after its delay), whatever its loops.
// - Callbacks may start and kill tweens, the running one included.
#pragma once
#include <array>
#include <functional>

#include "platform/field_codec.h"
#include "platform/math.h"
#include "platform/object.h"

namespace nest {

enum class Ease {
  Linear,
  InSine,
  OutSine,
  InOutSine,
  InQuad,
  OutQuad,
  InOutQuad,
  InCubic,
  OutCubic,
  InOutCubic,
  InQuart,
  OutQuart,
  InOutQuart,
  InExpo,
  OutExpo,
  InOutExpo,
  InCirc,
  OutCirc,
  InOutCirc,
  InElastic,
  OutElastic,
  InOutElastic,
  InBack,
  OutBack,
  InOutBack,
  InBounce,
  OutBounce,
  InOutBounce,
};
template <>
struct EnumNames<Ease> {
  static constexpr std::array names{"Linear",     "InSine",    "OutSine",    "InOutSine",    "InQuad",  "OutQuad",
                                    "InOutQuad",  "InCubic",   "OutCubic",   "InOutCubic",   "InQuart", "OutQuart",
                                    "InOutQuart", "InExpo",    "OutExpo",    "InOutExpo",    "InCirc",  "OutCirc",
                                    "InOutCirc",  "InElastic", "OutElastic", "InOutElastic", "InBack",  "OutBack",
                                    "InOutBack",  "InBounce",  "OutBounce",  "InOutBounce"};
};

// Restart: every loop runs from the start value to the end value.
// Yoyo: every other loop runs back from the end value to the start value.
enum class LoopType { Restart, Yoyo };
template <>
struct EnumNames<LoopType> {
  static constexpr std::array names{"Restart", "Yoyo"};
};

// Fast: the shortest way to the target orientation (never more than half a
// turn). FastBeyond360: through the whole difference of the Euler angles, so
// (0, 0, 360) from upright is one full turn.
enum class RotateMode { Fast, FastBeyond360 };
template <>
struct EnumNames<RotateMode> {
  static constexpr std::array names{"Fast", "FastBeyond360"};
};

// The eased progress for a linear progress t in [0, 1]; 0 and 1 map to
// exactly 0 and 1. Back and elastic curves leave [0, 1] in between.
float EaseValue(Ease e, float t);

// A handle on a running tween. Calls on a handle whose tween has ended do
// nothing, so a handle may be kept and killed later without checks.
class Tweener {
 public:
  Tweener() = default;
  explicit Tweener(long long id) : id_(id) {}

  Tweener& SetDelay(float seconds);
  Tweener& SetEase(Ease e);
  Tweener& SetEase(std::function<float(float)> curve);
  // loops: the number of runs (1 = once), or -1 for no end.
  Tweener& SetLoops(int loops, LoopType type = LoopType::Restart);
  Tweener& OnUpdate(std::function<void()> fn);
  Tweener& OnComplete(std::function<void()> fn);
  // Also ends the tween silently once `owner` (a component or an object) is
  // destroyed: for callbacks that belong to someone other than the target.
  Tweener& SetLink(const Object& owner);
  // The object Tween::Kill(object) and the destroyed-target rule refer to.
  Tweener& SetTarget(const Object& target);

  // Ends the tween; with complete, first jumps to its end value and calls
  // its completion (an endless tween jumps to its target; one in its delay
  // reads its start first).
  void Kill(bool complete = false);
  void Complete() { Kill(true); }
  bool IsActive() const;
  long long id() const { return id_; }

 private:
  long long id_ = 0;
};

class Tween {
 public:
  // Positions: world (DOMove*) or local to the parent (DOLocalMove*). The
  // one-axis forms change only that axis and leave the others to whatever
  // else moves them.
  static Tweener DOMove(Transform& t, const Vector3& to, float duration);
  static Tweener DOMoveX(Transform& t, float to, float duration);
  static Tweener DOMoveY(Transform& t, float to, float duration);
  static Tweener DOLocalMove(Transform& t, const Vector3& to, float duration);
  static Tweener DOLocalMoveX(Transform& t, float to, float duration);
  static Tweener DOLocalMoveY(Transform& t, float to, float duration);
  static Tweener DOLocalMoveZ(Transform& t, float to, float duration);
  static Tweener DOScale(Transform& t, const Vector3& to, float duration);
  static Tweener DOScale(Transform& t, float uniform, float duration);
  // Euler angles in degrees.
  static Tweener DOLocalRotate(Transform& t, const Vector3& euler, float duration, RotateMode mode = RotateMode::Fast);
  static Tweener DORotate(Transform& t, const Vector3& euler, float duration, RotateMode mode = RotateMode::Fast);

  static Tweener DOMove(GameObject& o, const Vector3& to, float d) { return DOMove(o.transform(), to, d); }
  static Tweener DOLocalMove(GameObject& o, const Vector3& to, float d) { return DOLocalMove(o.transform(), to, d); }
  static Tweener DOScale(GameObject& o, float s, float d) { return DOScale(o.transform(), s, d); }
  static Tweener DOScale(GameObject& o, const Vector3& s, float d) { return DOScale(o.transform(), s, d); }

  // Opacity of anything that has one: a renderer or an image supplies its
  // getter and setter and is the target.
  static Tweener DOFade(std::function<float()> get, std::function<void(float)> set, const Object& target, float to,
                        float duration);

  // A value tween made for `owner`, its target: the component or object
  // whose code `get`, `set` and the callbacks are.
  template <class T>
  static Tweener To(const Object& owner, std::function<T()> get, std::function<void(T)> set, T to, float duration) {
    auto from = std::make_shared<T>();
    return Custom([get, from] { *from = get(); }, [set, from, to](float p) { set(LerpValue(*from, to, p)); }, owner,
                  duration);
  }
  static Tweener To(const Object& owner, std::function<float()> get, std::function<void(float)> set, float to,
                    float duration) {
    return To<float>(owner, std::move(get), std::move(set), to, duration);
  }

  // The building block: `start` reads the start values when the tween
  // starts, `apply` sets the value for an eased progress (0 start, 1 end).
  static Tweener Custom(std::function<void()> start, std::function<void(float)> apply, const Object& target,
                        float duration);

  // Ends every tween of an object: those whose target is the object and, for
  // a GameObject, those whose target is one of its components (its
  // transform). With complete, each first jumps to its end and completes.
  // Returns the number of tweens ended.
  static int Kill(const Object& target, bool complete = false);
  static void KillAll();
  static bool IsTweening(const Object& target);
  static int ActiveCount();

  static float LerpValue(float a, float b, float p) { return a + (b - a) * p; }
  static Vector2 LerpValue(const Vector2& a, const Vector2& b, float p) { return a + (b - a) * p; }
  static Vector3 LerpValue(const Vector3& a, const Vector3& b, float p) { return a + (b - a) * p; }
  static Color LerpValue(const Color& a, const Color& b, float p) {
    return {LerpValue(a.r, b.r, p), LerpValue(a.g, b.g, p), LerpValue(a.b, b.b, p), LerpValue(a.a, b.a, p)};
  }
};

}  // namespace nest
