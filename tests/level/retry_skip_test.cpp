// Leaving an attempt: retry behind the curtain, the skip, the menu, and
// the interstitial pacing of retries.
#include <gtest/gtest.h>

#include "level/level_support.h"
#include "platform/render_tween.h"
#include "platform/ui.h"

using namespace nest;
using namespace nest::test;

TEST(Retry, InLevelReloadsTheSameLevelAfterTheCurtain) {
  LevelScene s(3);
  CanvaControl* first = s.cc();
  s.W("Expand/GameButton/Retry")->GetComponent<Button>()->Click();
  EXPECT_TRUE(s.Shown("RetryLight"));
  s.g.Step(0.1f);
  // The canvas pointer serves as the scene's identity: as long as it is unchanged, no reload has
  // happened.
  EXPECT_EQ(s.cc(), first) << "the reload waits for the curtain";
  ASSERT_TRUE(s.WaitReload(0.3f));
  ASSERT_TRUE(s.level());
  EXPECT_EQ(s.level()->name, "Level3(Clone)");
  EXPECT_EQ(progress::NowLevel.Get(), 3);
  // The counter is static and so survives the reload that replaced the canvas.
  EXPECT_EQ(CanvaControl::failedTimes, 1);
  // The new scene opens by fading the curtain away.
  s.g.Step(0.3f);
  EXPECT_FALSE(s.Shown("RetryLight"));
}

TEST(Retry, FromTheVictoryPanelReplaysTheLevelWon) {
  LevelScene s(3);
  // LastLevel beyond the level played makes this a replay, which keeps the chicken offer from
  // covering the result.
  progress::LastLevel.Set(5);
  s.cc()->VicShow();
  // The win has already moved NowLevel from 3 to 4, so a plain reload would start Level4. The
  // retry has to return to the level just won.
  EXPECT_EQ(progress::NowLevel.Get(), 4);
  s.W("WinPanel/retry")->GetComponent<Button>()->Click();
  ASSERT_TRUE(s.WaitReload(0.5f));
  ASSERT_TRUE(s.level());
  EXPECT_EQ(s.level()->name, "Level3(Clone)");
}

// No frame runs between the clicks, so the first press itself must block the second. A double
// count would also upset the pacing of advertisements, which goes by the number of retries.
TEST(Retry, PressedTwiceCountsOnce) {
  LevelScene s(2);
  Button* b = s.W("Expand/GameButton/Retry")->GetComponent<Button>();
  b->Click();
  b->Click();
  EXPECT_EQ(CanvaControl::failedTimes, 1);
  EXPECT_EQ(s.Sounds("point"), 1);
}

TEST(Retry, EveryThirdRetryAsksForAnInterstitialAtTheNextStart) {
  LevelScene s(2);
  std::vector<bool> asked;
  for (int i = 1; i <= 7; ++i) {
    s.cc()->Retry(false);
    // Each retry must finish its reload before the next, since a second one during the curtain is
    // not counted.
    ASSERT_TRUE(s.WaitReload(0.5f));
    asked.push_back(CanvaControl::isAd);
  }
  // Retries 3 and 6 raise the flag; 4 and 7 show that it drops again and does not stay set.
  EXPECT_EQ(asked, (std::vector<bool>{false, false, true, false, false, true, false}));
  // The start after the third retry asked the ad front (none is ever ready).
  EXPECT_EQ(s.g.LogCount("加载广告False"), 2);
}

struct SkipCase {
  // When false, NowLevel is left absent and the now field is not used.
  bool nowSet;
  int now;
  int last;
  int skipped;
  int nowAfter;
  int lastAfter;
};

class Skip : public ::testing::TestWithParam<SkipCase> {};

TEST_P(Skip, CountsAsWonWithoutStarsAndStartsTheNext) {
  const SkipCase& c = GetParam();
  Game g;
  if (c.nowSet) progress::NowLevel.Set(c.now);
  progress::LastLevel.Set(c.last);
  g.LoadScene("Rope");
  g.Frames(2);
  // Kept only to be compared with the new instance. After the frames below the old canvas may be
  // gone, so it must not be dereferenced there.
  CanvaControl* before = CanvaControl::instence.get();
  before->SkipLevel();
  EXPECT_EQ(progress::Level(c.skipped).Get(), "win");
  // A skipped level has no star key at all, which differs from a stored 0.
  EXPECT_FALSE(progress::SingleLevelStar(c.skipped).Has());
  EXPECT_EQ(progress::NowLevel.Get(), c.nowAfter);
  EXPECT_EQ(progress::LastLevel.Get(), c.lastAfter);
  g.Frames(3);
  ASSERT_NE(CanvaControl::instence.get(), before);
  ASSERT_TRUE(CanvaControl::instence->levelInstantiate);
  EXPECT_EQ(CanvaControl::instence->levelInstantiate->name, "Level" + std::to_string(c.nowAfter) + "(Clone)");
  EXPECT_FALSE(progress::Level(0).Has()) << "no key is formed for level 0";
}

// Skipping level 3 when it is also LastLevel moves both to 4. Skipping 2 with LastLevel at 5 moves
// only NowLevel, to 3. With no NowLevel stored, level 1 is the one skipped and 2 comes next.
INSTANTIATE_TEST_SUITE_P(Cases, Skip,
                         ::testing::Values(SkipCase{true, 3, 3, 3, 4, 4},    // the newest level
                                           SkipCase{true, 2, 5, 2, 3, 5},    // an older one: LastLevel stays
                                           SkipCase{false, 0, 1, 1, 2, 2}),  // fresh store: level 1
                         [](const auto& i) {
                           return i.param.nowSet
                                      ? "Level" + std::to_string(i.param.now) + "Last" + std::to_string(i.param.last)
                                      : std::string("FreshStore");
                         });

TEST(SkipDialog, OpensWithItsBoardAndClosesAfterIt) {
  LevelScene s(2);
  s.W("Expand/GameButton/Skip")->GetComponent<Button>()->Click();
  EXPECT_TRUE(s.Shown("Expand/SkipPanel"));
  s.g.Step(0.6f);
  EXPECT_NEAR(s.W("Expand/SkipPanel/Board")->transform().localScale.x, 1.f, 1e-3f);
  s.W("Expand/SkipPanel/Board/Close")->GetComponent<Button>()->Click();
  s.g.Step(0.3f);
  // The panel has to stay active while its board closes: still shown 0.3 s after the click, gone
  // by 0.6 s.
  EXPECT_TRUE(s.Shown("Expand/SkipPanel"));
  s.g.Step(0.3f);
  EXPECT_FALSE(s.Shown("Expand/SkipPanel"));
  EXPECT_EQ(s.Sounds("point"), 2);
}

TEST(Menu, TransitionThenTheMenuScene) {
  LevelScene s(2);
  s.W("Expand/GameButton/Menu")->GetComponent<Button>()->Click();
  // The level and the chicken are hidden within the click itself, before any frame runs.
  EXPECT_FALSE(s.level()->activeSelf());
  EXPECT_FALSE(s.gm()->walkChicken->gameObject().activeSelf());
  s.g.Step(1.4f);
  // The two checks, at 1.4 s and 1.6 s after the click, bracket the scene change.
  EXPECT_EQ(SceneManager::GetActiveScene().name, "Rope");
  s.g.Step(0.2f);
  EXPECT_EQ(SceneManager::GetActiveScene().name, "Menu");
}
