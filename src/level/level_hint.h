// A wordless hint on the level that introduces a touchable thing: a pointing
// hand beside it, shown after the player has had a moment to look, pulsing
// until the player touches it; or, for a thing to drag, pressing on it and
// sliding to where it should go, over and over, until the player drags it.
// It never takes input itself (no collider, no UI graphic), so a replay
// plays the same with or without it.
#pragma once
#include <array>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/coroutine.h"
#include "platform/field_codec.h"
#include "platform/tween.h"

namespace nest {

class EggNew;
class SpriteRenderer;

// When the hand may show, besides its delay.
enum class HintWhen {
  always = 0,
  // Only while the egg flies in a bubble (the bubble can only be popped then).
  eggInBubble = 1,
};
template <>
struct EnumNames<HintWhen> {
  static constexpr std::array names{"always", "eggInBubble"};
};

class LevelHint : public Behaviour {
 public:
  // The thing to touch, a sibling in the level. The hand follows it.
  Ref<Transform> target;
  // Seconds after the level starts (or, with eggInBubble, after the catch)
  // before the hand may show.
  float delay = 1.75f;
  HintWhen when = HintWhen::always;
  // From the target's centre to the hint's, in world units: puts the
  // fingertip beside the target rather than over it.
  Vector3 offset{0.3f, -0.55f, 0};
  // The pulse: the hand bobs this far (in the hint's own axes) toward what
  // it points at and back, once each way per pulseTime.
  Vector3 bob{-0.05f, 0.1f, 0};
  float pulseTime = 0.45f;
  // A drag shown instead of the pulse, when not zero: in world units, how
  // far the hand slides from the target, taking slideTime to get there.
  Vector3 slide{0, 0, 0};
  float slideTime = 1.2f;
  // A dragged target ("tack" or "candy") counts as learnt once it has been
  // carried this far from where it started.
  static constexpr float kCarried = 0.2f;

  // Hints the player has acted on since the engine started, by level and
  // name: a retry of the level does not show them again.
  static inline std::set<std::string> learned;

  void Start() override;
  void LateUpdate() override;

  bool shown() const { return shown_; }
  // Hidden for the rest of the attempt.
  bool finished() const { return finished_; }

 private:
  Transform* Hand() const;
  EggNew* Egg() const;
  bool AttemptOver() const;
  bool Reacted();
  void Follow();
  void Show();
  void Finish(bool learnt);
  bool Slides() const { return slide != Vector3{0, 0, 0}; }
  void Animate();

  std::string key_;
  float startTime_ = 0;
  bool shown_ = false;
  bool finished_ = false;
  // What the target looked like at the start, to see it react.
  Quaternion startRotation_{1, 0, 0, 0};
  bool eggWasInBubble_ = false;
  Vector3 handRest_{0, 0, 0};
  Vector3 handScale_{1, 1, 1};
  Vector3 targetStart_{0, 0, 0};
  float shownAt_ = 0;
  // The hand's own children and their opacity as made.
  std::vector<std::pair<Ref<SpriteRenderer>, float>> carried_;
  Tweener pulse_;
};

}  // namespace nest
