// Failures: the failure zone, a break on hard wood, the shell pieces, the
// reload, and the count that paces interstitials.
#include <gtest/gtest.h>

#include "egg/type_const.h"
#include "level/level_support.h"
#include "platform/ad_sdk.h"
#include "platform/animator.h"
#include "platform/time.h"

using namespace nest;
using namespace nest::test;

namespace {

// Steps until the egg has failed; the time of it, or a negative value.
double UntilFailed(LevelScene& s, float maxSeconds = 5) {
  for (int i = 0; i < int(maxSeconds * 60); ++i) {
    s.g.Frames(1);
    if (s.egg() && s.egg()->isFailed) return Time::timeAsDouble;
  }
  return -1;
}
}  // namespace

TEST(Failure, ZoneEnteredTwiceCriesOnceAndReloadsOnceAfterThreeSeconds) {
  LevelScene s(1);
  s.L("Nest")->SetActive(false);
  s.Spawn("Obstacles/Failed", {0, -7.2f, 0});  // a second zone under the first
  progress::TrySkin.Set(2);
  CutLevel1(s);
  double t0 = UntilFailed(s);
  ASSERT_GT(t0, 0);
  EXPECT_TRUE(s.egg()->gameObject().activeSelf()) << "the egg stays and keeps falling";
  EggNew* egg = s.egg();
  CanvaControl* first = s.cc();
  while (s.cc() == first && Time::timeAsDouble - t0 < 3.5) s.g.Frames(1);
  EXPECT_NEAR(Time::timeAsDouble - t0, 3.0, 0.05);
  EXPECT_NE(s.cc(), first);
  EXPECT_NE(s.egg(), egg);
  for (const char* name : {"lost", "failed", "eggBreak"}) EXPECT_EQ(s.Sounds(name), 1) << name;
  EXPECT_EQ(s.g.LogCount("重玩"), 1);
  EXPECT_EQ(EggNew::failedTimes, 1);
  EXPECT_EQ(progress::TrySkin.Get(), progress::kNoTrialSkin);
}

TEST(Failure, HardWoodBreaksTheShellIntoNinePieces) {
  LevelScene s(1);
  s.Spawn("Obstacles/HardWood", {0, 0.3f, 0});
  CutLevel1(s);
  double t0 = UntilFailed(s);
  ASSERT_GT(t0, 0);
  EggNew* egg = s.egg();
  EXPECT_FALSE(egg->gameObject().activeSelf());
  GameObject* shell = egg->eggBreak.get();
  ASSERT_TRUE(shell);
  EXPECT_TRUE(shell->activeInHierarchy());
  EXPECT_NEAR(shell->transform().position().y, egg->transform().position().y, 1e-4f);
  EXPECT_EQ(s.gm()->walkChicken->GetComponent<Animator>()->GetInteger("settle"), 1);
  EXPECT_TRUE(s.g.LogContains("碎裂"));
  s.g.Step(0.45f);
  EXPECT_FALSE(shell->transform().GetChild(0).GetComponent<Rigidbody2D>());
  s.g.Step(0.1f);
  ASSERT_EQ(shell->transform().childCount(), 9);
  std::vector<Vector3> before;
  for (int i = 0; i < 9; ++i) before.push_back(shell->transform().GetChild(i).position());
  for (int i = 0; i < 9; ++i) {
    GameObject& piece = shell->transform().GetChild(i).gameObject();
    EXPECT_TRUE(piece.GetComponent<Rigidbody2D>()) << i;
    auto* poly = piece.GetComponent<PolygonCollider2D>();
    ASSERT_TRUE(poly) << i;
    EXPECT_GE(poly->points.size(), 3u);
  }
  EXPECT_FALSE(shell->GetComponent<Animator>()->enabled());
  s.g.Step(0.5f);
  int moved = 0;
  for (int i = 0; i < 9; ++i)
    moved += glm::length(shell->transform().GetChild(i).position() - before[size_t(i)]) > 0.02f;
  EXPECT_GE(moved, 3) << "the pieces fall apart";
  CanvaControl* first = s.cc();
  while (s.cc() == first && Time::timeAsDouble - t0 < 3.5) s.g.Frames(1);
  EXPECT_NEAR(Time::timeAsDouble - t0, 3.0, 0.05);
}

TEST(Failure, EveryThirdFailureSinceLaunchAsksForAnInterstitial) {
  // No advertisement loads, so none covers the level while it is played again.
  LevelScene s(1, [] { AdSdk::SetMode(AdMode::None); });
  std::vector<bool> isAd;
  for (int i = 1; i <= 9; ++i) {
    s.L("Nest")->SetActive(false);
    CutLevel1(s);
    ASSERT_GT(UntilFailed(s), 0) << i;
    ASSERT_TRUE(s.WaitReload(3.5f)) << i;
    isAd.push_back(CanvaControl::isAd);
  }
  EXPECT_EQ(isAd, (std::vector<bool>{false, false, true, false, false, true, false, false, true}));
  EXPECT_EQ(EggNew::failedTimes, 9);
}

TEST(Failure, DownWoodBreaksEvenInABubble) {
  LevelScene s(1);
  s.gm()->isBubble = true;
  s.g.Step(0.5f);  // the scene's opening fade is over
  Vector3 e = s.egg()->transform().position();
  s.g.Tap({e.x, e.y});  // wraps the egg
  ASSERT_TRUE(s.egg()->isFly);
  s.Spawn("Obstacles/DownWood", {0, 2.0f, 0});
  CutLevel1(s);
  ASSERT_GT(UntilFailed(s, 3), 0);
  EXPECT_FALSE(s.egg()->gameObject().activeSelf());
}

// An egg that leaves the screen where its level has no zone still ends the
// attempt: the level scene keeps a far net around every level.
TEST(Failure, EggLeavingTheScreenAnyWayEndsTheAttempt) {
  struct {
    Vector2 velocity;
  } cases[] = {{{0, 25}}, {{-14, 6}}, {{14, 6}}};
  for (auto& c : cases) {
    LevelScene s(1);
    GameObject* level = s.level();
    ASSERT_NE(level, nullptr);
    // No zone of the level's own, nothing holding the egg.
    for (auto* t : level->GetComponentsInChildren<TypeConst>())
      if (t->obstacleType == ObstacleType::Failed) t->gameObject().SetActive(false);
    CutLevel1(s);
    auto* rb = s.egg()->GetComponent<Rigidbody2D>();
    rb->gravityScale = 0;
    rb->SetVelocity(c.velocity);
    EXPECT_GT(UntilFailed(s, 3), 0) << c.velocity.x << "," << c.velocity.y;
  }
}
