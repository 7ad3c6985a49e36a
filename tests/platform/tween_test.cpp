#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/coroutine.h"
#include "platform/log.h"
#include "platform/tween.h"
#include "support/harness.h"

using namespace nest;

namespace {

// Frames of 1/60 s; tween times below are whole frames.
int F(float seconds) { return int(seconds * 60.f + 0.5f); }

class Tweens : public ::testing::Test {
 protected:
  test::Game g;
  GameObject* obj = nullptr;
  Transform* tr = nullptr;
  void SetUp() override {
    obj = &GameObject::Create("obj");
    tr = &obj->transform();
    g.Frames(1);
  }
  float X() const { return tr->localPosition.x; }
  float Z() const { return tr->localEulerAngles().z; }
};

}  // namespace

struct EaseCase {
  Ease ease;
  float t, expected;
};

TEST(Easing, KnownPointsOfTheCurves) {
  const EaseCase cases[] = {
      {Ease::Linear, 0.5f, 0.5f},         {Ease::OutQuad, 0.5f, 0.75f},      {Ease::InQuad, 0.5f, 0.25f},
      {Ease::OutQuad, 0.25f, 0.4375f},    {Ease::OutBack, 0.5f, 1.0876975f}, {Ease::InBack, 0.5f, -0.0876975f},
      {Ease::OutBounce, 0.5f, 0.765625f}, {Ease::OutBounce, 0.2f, 0.3025f},  {Ease::InOutQuad, 0.25f, 0.125f},
      {Ease::OutCubic, 0.5f, 0.875f},
  };
  for (auto& c : cases) EXPECT_NEAR(EaseValue(c.ease, c.t), c.expected, 1e-5f) << EnumName(c.ease) << " at " << c.t;
  // Every curve starts and ends exactly, so a completed tween lands on its target.
  for (size_t i = 0; i < EnumNames<Ease>::names.size(); ++i) {
    EXPECT_EQ(EaseValue(Ease(i), 0), 0.f) << EnumNames<Ease>::names[i];
    EXPECT_EQ(EaseValue(Ease(i), 1), 1.f) << EnumNames<Ease>::names[i];
  }
  // Back out overshoots the target before settling.
  EXPECT_GT(EaseValue(Ease::OutBack, 0.7f), 1.f);
}

TEST_F(Tweens, MovesOverItsDurationWithTheDefaultEaseAndCompletesOnce) {
  int updates = 0, completes = 0;
  Tween::DOLocalMoveX(*tr, 2, 1).OnUpdate([&] { ++updates; }).OnComplete([&] { ++completes; });
  tr->localPosition.y = 5;  // the other axes stay free
  g.Frames(F(0.5f));
  EXPECT_NEAR(X(), 2 * 0.75f, 1e-4f);  // out-quad at half time
  g.Frames(F(0.5f) - 1);
  EXPECT_LT(X(), 2.f);
  EXPECT_EQ(completes, 0);
  g.Frames(1);
  EXPECT_EQ(X(), 2.f);
  EXPECT_EQ(completes, 1);
  EXPECT_EQ(updates, F(1));
  EXPECT_FLOAT_EQ(tr->localPosition.y, 5);
  g.Frames(10);
  EXPECT_EQ(completes, 1);
  EXPECT_EQ(Tween::ActiveCount(), 0);
}

TEST_F(Tweens, DelayWaitsAndTheStartIsReadWhenTheTweenStarts) {
  Tween::DOLocalMoveX(*tr, 3, 1).SetDelay(0.5f).SetEase(Ease::Linear);
  g.Frames(F(0.25f));
  EXPECT_EQ(X(), 0.f);
  tr->localPosition.x = 1;  // moved by something else during the delay
  g.Frames(F(0.25f) + F(0.5f));
  EXPECT_NEAR(X(), 2.f, 1e-4f);  // halfway from 1, not from 0
  g.Frames(F(0.5f));
  EXPECT_EQ(X(), 3.f);
}

TEST_F(Tweens, WorldMoveAndScaleAndTheNewerTweenWins) {
  GameObject& parent = GameObject::Create("parent");
  parent.transform().localPosition = {10, 0, 0};
  tr->SetParent(&parent.transform(), false);
  Tween::DOMove(*tr, {12, 4, 0}, 0.5f);
  Tween::DOScale(*obj, 0.4f, 0.5f).SetEase(Ease::Linear);
  g.Frames(F(0.5f));
  EXPECT_NEAR(tr->position().x, 12, 1e-4f);
  EXPECT_NEAR(tr->localPosition.x, 2, 1e-4f);
  EXPECT_NEAR(tr->localScale.z, 0.4f, 1e-6f);
  // Two walks on one axis: both run, the one started last decides.
  Tween::DOMoveX(*tr, 20, 1).SetEase(Ease::Linear);
  Tween::DOMoveX(*tr, 12, 1).SetEase(Ease::Linear);
  g.Frames(F(0.5f));
  EXPECT_EQ(Tween::ActiveCount(), 2);
  EXPECT_LT(tr->position().x, 12.5f);
  g.Frames(F(0.5f));
  EXPECT_FLOAT_EQ(tr->position().x, 12);
}

struct LoopCase {
  const char* name;
  LoopType type;
  int loops;
  std::vector<std::pair<float, float>> samples;  // (seconds, x)
  float completeAt;                              // < 0: never
  float final;
};

class TweenLoops : public Tweens, public ::testing::WithParamInterface<LoopCase> {};

TEST_P(TweenLoops, ValuesAtTimesAndTheEnd) {
  const LoopCase& c = GetParam();
  int completes = 0;
  int completedAt = -1;
  int f0 = Time::frameCount;
  Tween::DOLocalMoveX(*tr, 1, 0.5f).SetEase(Ease::Linear).SetLoops(c.loops, c.type).OnComplete([&] {
    ++completes;
    completedAt = Time::frameCount - f0;
  });
  float at = 0;
  for (auto [t, x] : c.samples) {
    g.Frames(F(t) - F(at));
    at = t;
    EXPECT_NEAR(X(), x, 1e-4f) << "at " << t << " s";
  }
  if (c.completeAt >= 0) {
    g.Frames(F(c.completeAt) - F(at) + 5);
    EXPECT_EQ(completes, 1);
    EXPECT_EQ(completedAt, F(c.completeAt));
    EXPECT_EQ(X(), c.final);
  } else {
    EXPECT_EQ(completes, 0);
    EXPECT_EQ(Tween::ActiveCount(), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, TweenLoops,
    ::testing::Values(LoopCase{"RestartTwice", LoopType::Restart, 2, {{0.25f, 0.5f}, {0.75f, 0.5f}}, 1.0f, 1},
                      LoopCase{
                          "YoyoThreeTimes", LoopType::Yoyo, 3, {{0.25f, 0.5f}, {0.6f, 0.8f}, {1.25f, 0.5f}}, 1.5f, 1},
                      LoopCase{"YoyoTwiceEndsAtStart", LoopType::Yoyo, 2, {{0.75f, 0.5f}}, 1.0f, 0},
                      LoopCase{"YoyoEndless", LoopType::Yoyo, -1, {{0.6f, 0.8f}, {10.25f, 0.5f}}, -1, 0},
                      LoopCase{"RestartEndless", LoopType::Restart, -1, {{10.25f, 0.5f}}, -1, 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Tweens, KillStopsWhereItStandsOrCompletes) {
  GameObject& other = GameObject::Create("other");
  int completes = 0;
  Tween::DOLocalMoveX(*tr, 1, 1).SetEase(Ease::Linear).OnComplete([&] { ++completes; });
  Tween::DOScale(*tr, 2, 1).OnComplete([&] { ++completes; });
  Tween::DOLocalMoveX(other.transform(), 1, 1).SetEase(Ease::Linear);
  g.Frames(F(0.5f));
  // Killing by the object reaches the tweens of its transform, and only its own.
  EXPECT_EQ(Tween::Kill(*obj), 2);
  g.Frames(F(0.75f));
  EXPECT_NEAR(X(), 0.5f, 1e-4f);
  EXPECT_EQ(completes, 0);
  EXPECT_FALSE(Tween::IsTweening(*obj));
  EXPECT_EQ(other.transform().localPosition.x, 1.f);

  // With complete: jumps to the end at once and completes, even during a delay.
  Tween::DOLocalMoveX(*tr, 4, 1).OnComplete([&] { ++completes; });
  Tween::DOScale(*tr, 3, 1).SetDelay(2).OnComplete([&] { ++completes; });
  g.Frames(3);
  EXPECT_EQ(Tween::Kill(*tr, true), 2);
  EXPECT_EQ(X(), 4.f);
  EXPECT_EQ(tr->localScale.x, 3.f);
  EXPECT_EQ(completes, 2);
  g.Frames(F(2));
  EXPECT_EQ(completes, 2);

  // A handle kills its own tween; a stale handle is harmless.
  Tweener h = Tween::DOLocalMoveX(*tr, 0, 1);
  g.Frames(2);
  h.Kill();
  EXPECT_FALSE(h.IsActive());
  h.Kill(true);
  h.SetDelay(1).OnComplete([&] { ++completes; });
  g.Frames(F(1.5f));
  EXPECT_EQ(completes, 2);
  EXPECT_GT(X(), 3.f);
}

TEST_F(Tweens, DestroyedTargetEndsSilently) {
  int calls = 0;
  Tween::DOLocalMoveX(*tr, 1, 1).OnUpdate([&] { ++calls; }).OnComplete([&] { ++calls; });
  int alpha = 0;
  float a = 1;
  GameObject& sprite = GameObject::Create("sprite");
  Tween::DOFade([&] { return a; }, [&](float v) { a = v, ++alpha; }, sprite, 0, 1).OnComplete([&] { ++calls; });
  g.Frames(10);
  int before = calls;
  int alphaBefore = alpha;
  Destroy(*obj);
  DestroyImmediate(sprite);
  g.Frames(F(2));
  EXPECT_EQ(calls, before + 1);  // the frame of the end-of-frame destroy still updates once
  EXPECT_EQ(alpha, alphaBefore);
  EXPECT_EQ(Tween::ActiveCount(), 0);
  EXPECT_FALSE(Debug::Contains("Tween"));
}

namespace {
class Owner : public Behaviour {
 public:
  int calls = 0;
};
}  // namespace

TEST_F(Tweens, DestroyedOwnerNeverRunsItsCallbacks) {
  auto& owner = obj->AddComponent<Owner>();
  float v = 0;
  int* calls = &owner.calls;
  int outside = 0;
  // A value tween is made for its owner; nothing else needs remembering.
  Tween::To(
      owner, [&] { return v; }, [&](float x) { v = x; }, 1, 1)
      .OnUpdate([calls, &outside] { ++*calls, ++outside; })
      .OnComplete([&outside] { outside += 100; });
  // A tween of another object whose callbacks belong to the owner is linked to it.
  GameObject& other = GameObject::Create("other");
  Tween::DOLocalMoveX(other.transform(), 1, 1).SetLink(owner).OnUpdate([calls] { ++*calls; }).OnComplete([&outside] {
    outside += 100;
  });
  g.Frames(5);
  EXPECT_EQ(outside, 5);
  EXPECT_EQ(owner.calls, 10);
  EXPECT_TRUE(Tween::IsTweening(owner));
  DestroyImmediate(owner);  // the callbacks above would now write into freed memory
  g.Frames(F(2));
  EXPECT_EQ(outside, 5);
  EXPECT_LT(v, 1.f);
  EXPECT_LT(other.transform().localPosition.x, 1.f);
  EXPECT_EQ(Tween::ActiveCount(), 0);

  // The owner is the value tween's target: killing the owner's object ends it.
  auto& second = obj->AddComponent<Owner>();
  Tween::To(
      second, [&] { return v; }, [&](float x) { v = x; }, 0, 1)
      .OnComplete([&outside] { outside += 100; });
  g.Frames(2);
  EXPECT_EQ(Tween::Kill(*obj), 1);
  g.Frames(F(2));
  EXPECT_EQ(outside, 5);
}

TEST_F(Tweens, ZeroDurationAppliesAtTheNextUpdate) {
  tr->SetLocalEulerAngles({0, 0, 40});
  int completes = 0;
  Tween::DOLocalRotate(*tr, {0, 0, 0}, 0).OnComplete([&] { ++completes; });
  Tween::DOLocalMove(*tr, {1, 2, 0}, 0);
  EXPECT_NEAR(Z(), 40, 1e-3f);  // not at once
  g.Frames(1);
  EXPECT_EQ(tr->localRotation, Quaternion(1, 0, 0, 0));
  EXPECT_EQ(tr->localPosition, Vector3(1, 2, 0));
  EXPECT_EQ(completes, 1);
  EXPECT_EQ(Tween::ActiveCount(), 0);
}

TEST_F(Tweens, RotationShortestWayOrBeyondAFullTurn) {
  // Shortest way: 0 to 270 turns back through 315, a quarter turn clockwise.
  Tween::DOLocalRotate(*tr, {0, 0, 270}, 1).SetEase(Ease::Linear);
  g.Frames(F(0.5f));
  EXPECT_NEAR(Z(), 315, 1e-2f);
  g.Frames(F(0.5f));
  EXPECT_NEAR(Z(), 270, 1e-2f);

  // A quarter turn from 90 on: counter-clockwise through 135.
  tr->SetLocalEulerAngles({0, 0, 90});
  Tween::DOLocalRotate(*tr, {0, 0, 180}, 1).SetEase(Ease::Linear);
  g.Frames(F(0.5f));
  EXPECT_NEAR(Z(), 135, 1e-2f);
  g.Frames(F(0.5f));

  // Beyond 360: the whole difference, one full turn in 4 s, restarting.
  tr->SetLocalEulerAngles({0, 0, 0});
  Tween::DOLocalRotate(*tr, {0, 0, 360}, 4, RotateMode::FastBeyond360)
      .SetEase(Ease::Linear)
      .SetLoops(-1, LoopType::Restart);
  g.Frames(F(1));
  EXPECT_NEAR(Z(), 90, 1e-2f);
  g.Frames(F(1));
  EXPECT_NEAR(Z(), 180, 1e-2f);
  g.Frames(F(3));
  EXPECT_NEAR(Z(), 90, 1e-2f);  // second turn
  Tween::KillAll();
  tr->SetLocalEulerAngles({0, 0, 0});
  Tween::DOLocalRotate(*tr, {0, 0, -360}, 4, RotateMode::FastBeyond360).SetEase(Ease::Linear);
  g.Frames(F(1));
  EXPECT_NEAR(Z(), 270, 1e-2f);  // clockwise
}

TEST_F(Tweens, ValueTweenReachesItsEndOnlyAtTheLastUpdate) {
  float v = 0;
  std::vector<int> shown;
  Tween::To(
      *obj, [&] { return v; }, [&](float x) { v = x; }, 1, 3)
      .OnUpdate([&] { shown.push_back(int(v * 100)); });
  g.Frames(F(1.5f));
  EXPECT_EQ(shown.back(), 75);  // the default ease, not 50
  g.Frames(F(1.5f));
  ASSERT_EQ(shown.size(), size_t(F(3)));
  EXPECT_EQ(shown.back(), 100);
  EXPECT_LT(shown[shown.size() - 2], 100);

  Vector3 col{0, 0, 0};
  Tween::To<Vector3>(
      *obj, [&] { return col; }, [&](Vector3 c) { col = c; }, Vector3(1, 2, 3), 0.5f)
      .SetEase(Ease::Linear);
  g.Frames(F(0.25f));
  EXPECT_NEAR(col.z, 1.5f, 1e-4f);
}

TEST_F(Tweens, CallbacksMayStartAndKillTweensSafely) {
  std::vector<std::string> log;
  // A chain: each completion starts the next leg on the same target.
  Tween::DOLocalMoveX(*tr, 1, 0.1f).OnComplete([&] {
    log.push_back("leg1");
    Tween::DOLocalMoveX(*tr, 2, 0.1f).OnComplete([&] { log.push_back("leg2"); });
  });
  // One kills itself from its update, one completes its own target from its update.
  Tweener self;
  self = Tween::DOScale(*tr, 5, 1).OnUpdate([&] {
    log.push_back("self");
    self.Kill();
  });
  GameObject& other = GameObject::Create("other");
  Tween::DOLocalMoveY(other.transform(), 1, 1).OnUpdate([&] { Tween::Kill(other, true); }).OnComplete([&] {
    log.push_back("other");
    Tween::Kill(other, true);  // already completing: no second call
  });
  g.Frames(F(0.5f));
  EXPECT_EQ(log, (std::vector<std::string>{"self", "other", "leg1", "leg2"}));
  EXPECT_EQ(X(), 2.f);
  EXPECT_EQ(other.transform().localPosition.y, 1.f);

  // Killing everything from inside a completion that Kill itself is running.
  int n = 0;
  Tween::DOLocalMoveX(*tr, 0, 1).OnComplete([&] {
    ++n;
    Tween::KillAll();
  });
  Tween::DOLocalMoveY(*tr, 3, 1).OnComplete([&] { ++n; });
  Tween::Kill(*obj, true);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(Tween::ActiveCount(), 0);
}

TEST_F(Tweens, ThrowingSetterIsLoggedOnceAndEndsItsTween) {
  Ref<GameObject> gone;
  Tween::To(
      *obj, [] { return 0.f; }, [&](float) { gone->SetActive(false); }, 1, 1);
  g.Frames(10);
  EXPECT_EQ(Debug::Count("Tween setter: NullReferenceException"), 1);
  EXPECT_EQ(Tween::ActiveCount(), 0);
}

TEST(TweenBoot, EngineBootAndShutdownDropEveryTween) {
  Tweener kept;
  {
    test::Game g;
    float v = 0;
    GameObject& owner = GameObject::Create("owner");
    kept = Tween::To(
        owner, [&] { return v; }, [&](float x) { v = x; }, 1, 10);
    g.Frames(2);
    EXPECT_EQ(Tween::ActiveCount(), 1);
  }
  test::Game g2;
  EXPECT_EQ(Tween::ActiveCount(), 0);
  // A handle kept from the earlier run reaches nothing in this one.
  float w = 0;
  GameObject& owner = GameObject::Create("owner");
  Tween::To(
      owner, [&] { return w; }, [&](float x) { w = x; }, 1, 10);
  kept.Kill();
  EXPECT_FALSE(kept.IsActive());
  EXPECT_EQ(Tween::ActiveCount(), 1);
}
