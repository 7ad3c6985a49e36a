#include "level/level_hint.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "egg/egg_new.h"
#include "egg/type_const.h"
#include "level/progress.h"
#include "platform/boot_state.h"
#include "platform/camera.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/registry.h"
#include "platform/render.h"
#include "platform/render_tween.h"

namespace nest {

NEST_BOOT_RESET(LevelHint::learned.clear());

namespace {
bool InBubble(const EggNew& e) { return e.isFly && e.bubble; }

// A quarter turn is 90 degrees; anything past a degree is a turn begun.
bool Turned(const Quaternion& from, const Quaternion& to) {
  float d = std::fabs(glm::dot(from, to));
  return d < std::cos(glm::radians(1.f) / 2);
}

bool Dragged(const GameObject& o) { return o.CompareTag("tack") || o.CompareTag("candy"); }

// One showing of the drag: the hand fades in on the target, presses, slides,
// rests at the far end, fades out, and after a pause it starts again.
constexpr float kFadeIn = 0.25f, kPress = 0.2f, kRest = 0.25f, kFadeOut = 0.35f, kPause = 0.45f;
constexpr float kPressed = 0.85f;  // the hand's scale while it presses
// The fingertip in the hand picture's own units: the press shrinks the hand
// about it, so the tip stays on what it presses.
constexpr Vector3 kFingertip{-0.143f, 0.254f, 0};
}  // namespace

Transform* LevelHint::Hand() const { return transform().childCount() > 0 ? &transform().GetChild(0) : nullptr; }

EggNew* LevelHint::Egg() const {
  if (Transform* t = target.get())
    if (auto* e = t->GetComponent<EggNew>()) return e;
  return EggNew::instence.get();
}

void LevelHint::Start() {
  startTime_ = Time::time;
  int level = progress::NowLevel.Get(1);
  key_ = std::to_string(level) + "/" + gameObject().name;
  if (Transform* h = Hand()) {
    handRest_ = h->localPosition;
    handScale_ = h->localScale;
    for (SpriteRenderer* sr : h->gameObject().GetComponentsInChildren<SpriteRenderer>(true))
      if (&sr->gameObject() != &h->gameObject()) carried_.emplace_back(Ref<SpriteRenderer>(sr), sr->color.a);
    h->gameObject().SetActive(false);
  }
  if (!target) {
    Debug::LogWarning("LevelHint " + gameObject().name + ": no target");
    finished_ = true;
    return;
  }
  // A returning player is not nagged: not once the level has been won, nor
  // after this hint was acted on earlier in the run.
  if (progress::Level(level).Get() == progress::kWin || learned.count(key_)) {
    finished_ = true;
    return;
  }
  if (auto* w = target->gameObject().GetComponentInChildren<RotateWood>(true))
    startRotation_ = w->transform().rotation();
  targetStart_ = target->position();
}

bool LevelHint::AttemptOver() const {
  EggNew* e = Egg();
  if (!e) return true;
  // A broken egg is hidden; an egg in the nest has given up its body.
  return e->isFailed || !e->gameObject().activeInHierarchy() || !e->GetComponent<Rigidbody2D>();
}

// The target's own reaction to a touch, whichever way it came: a gust shot,
// a plank turning, the egg's bubble gone, a tack carried. A touch that does
// nothing (on the egg before it has a bubble, a tack pressed but not moved)
// does not count.
bool LevelHint::Reacted() {
  GameObject& t = target->gameObject();
  if (Dragged(t)) return glm::length(Vector2(t.transform().position() - targetStart_)) > kCarried;
  bool known = false;
  for (auto* tc : t.GetComponentsInChildren<TypeConst>(true))
    if (tc->obstacleType == ObstacleType::Wind) {
      known = true;
      if (tc->windBall) return true;
    }
  if (auto* w = t.GetComponentInChildren<RotateWood>(true)) {
    known = true;
    if (Turned(startRotation_, w->transform().rotation())) return true;
  }
  if (auto* e = t.GetComponent<EggNew>()) {
    known = true;
    if (InBubble(*e))
      eggWasInBubble_ = true;
    else if (eggWasInBubble_)
      return true;
  }
  if (known || !shown_ || !Input::GetMouseButtonDown(0)) return false;
  // Anything else: a press that lands on it while the hand is up.
  Camera* cam = Camera::main();
  if (!cam) return false;
  Vector3 w = cam->ScreenToWorldPoint(Input::mousePosition());
  Collider2D* hit = Physics2D::OverlapPoint({w.x, w.y});
  return hit && (&hit->gameObject() == &t || hit->transform().IsChildOf(t.transform()));
}

void LevelHint::Follow() {
  Transform* t = target.get();
  if (!t) return;
  Vector3 p = t->position() + offset;
  p.z = transform().position().z;
  transform().SetPosition(p);
}

void LevelHint::Show() {
  Transform* h = Hand();
  if (!h) return;
  shown_ = true;
  h->gameObject().SetActive(true);
  h->localPosition = handRest_;
  shownAt_ = Time::time;
  if (Slides()) return Animate();
  if (auto* sr = h->GetComponent<SpriteRenderer>()) {
    sr->color.a = 0;
    DOFade(*sr, 1, 0.25f).SetEase(Ease::Linear);
  }
  pulse_ = Tween::DOLocalMove(*h, handRest_ + bob, pulseTime).SetEase(Ease::InOutSine).SetLoops(-1, LoopType::Yoyo);
}

// Played from the time since the hand showed, so every showing is alike
// and nothing is left running when it goes.
void LevelHint::Animate() {
  Transform* h = Hand();
  if (!h) return;
  float slideT = std::max(slideTime, 0.05f);
  float period = kFadeIn + kPress + slideT + kRest + kFadeOut + kPause;
  float c = std::fmod(Time::time - shownAt_, period);
  float alpha = 1, along = 0, press = 0;
  if (c < kFadeIn) {
    alpha = c / kFadeIn;
  } else if ((c -= kFadeIn) < kPress) {
    press = c / kPress;
  } else if ((c -= kPress) < slideT) {
    press = 1;
    along = EaseValue(Ease::InOutSine, c / slideT);
  } else {
    c -= slideT;
    press = 1;
    along = 1;
    if (c >= kRest) alpha = std::max(0.f, 1 - (c - kRest) / kFadeOut);
  }
  // The slide is in world units; the hint may be flipped or scaled.
  Transform& root = transform();
  Vector3 s = root.InverseTransformPoint(root.position() + slide);
  float k = 1 - (1 - kPressed) * press;
  h->localPosition = handRest_ + s * along + handScale_ * kFingertip * (1 - k);
  h->localScale = handScale_ * k;
  if (auto* sr = h->GetComponent<SpriteRenderer>()) sr->color.a = alpha;
  // Pictures under the hand (a faint copy of the target) are picked up by
  // the press and carried along.
  for (auto& [r, a] : carried_)
    if (SpriteRenderer* sr = r.get()) sr->color.a = a * alpha * press;
}

void LevelHint::Finish(bool learnt) {
  finished_ = true;
  if (learnt) learned.insert(key_);
  pulse_.Kill();
  if (Transform* h = Hand()) {
    Tween::Kill(h->gameObject());
    h->localPosition = handRest_;
    h->localScale = handScale_;
    h->gameObject().SetActive(false);
  }
}

// After physics, touches and tweens, so the hand sits where the target is
// drawn and sees this frame's reactions.
void LevelHint::LateUpdate() {
  if (finished_) return;
  if (!target) return Finish(false);
  if (AttemptOver()) return Finish(false);
  if (Reacted()) return Finish(true);
  Follow();
  if (shown_) {
    if (Slides()) Animate();
    return;
  }
  if (when == HintWhen::eggInBubble) {
    // The delay runs from the catch: the player first sees the egg rise.
    EggNew* e = Egg();
    if (!e || !InBubble(*e)) {
      startTime_ = Time::time;
      return;
    }
  }
  if (Time::time - startTime_ < delay) return;
  Show();
}

NEST_COMPONENT(LevelHint, Behaviour) {
  t.Field("target", &LevelHint::target);
  t.Field("delay", &LevelHint::delay);
  t.Field("when", &LevelHint::when);
  t.Field("offset", &LevelHint::offset);
  t.Field("bob", &LevelHint::bob);
  t.Field("pulseTime", &LevelHint::pulseTime);
  t.Field("slide", &LevelHint::slide);
  t.Field("slideTime", &LevelHint::slideTime);
}

}  // namespace nest
