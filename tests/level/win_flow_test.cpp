// The win: the egg's sequence in the nest, the victory panel, the stars
// kept, the next level unlocked.
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <string>

#include "level/level_support.h"
#include "platform/animator.h"
#include "platform/log.h"
#include "platform/time.h"
#include "platform/ui.h"

using namespace nest;
using namespace nest::test;

namespace {

// Runs until the egg has entered the nest; false if it never does.
bool UntilInNest(LevelScene& s, float maxSeconds = 4) {
  // Steps one frame at a time and returns on the very frame of entry, so a caller can start timing
  // there. The sign of entry is that the egg still exists but its rig is gone; an egg that has
  // vanished just runs out the limit.
  for (int i = 0; i < int(maxSeconds * 60); ++i) {
    s.g.Frames(1);
    if (s.egg() && !s.egg()->rig) return true;
  }
  return false;
}

}  // namespace

TEST(WinFlow, TimelineFromNestToPanel) {
  LevelScene s(1);
  progress::TrySkin.Set(4);  // a trial skin granted for this attempt
  CutLevel1(s);
  ASSERT_TRUE(UntilInNest(s));
  // Every time below is measured from the entry. The tolerance of 0.05 s equals three frames at 60
  // a second.
  double t0 = Time::timeAsDouble;
  EXPECT_EQ(s.egg()->transform().parent()->gameObject().name, "Nest");
  EXPECT_EQ(s.Sounds("hole"), 1);
  // A tap on the egg in the nest is ignored, even with the tool armed.
  s.gm()->isBubble = true;
  Vector3 e = s.egg()->transform().position();
  s.g.Tap({e.x, e.y});
  EXPECT_EQ(s.Sounds("clickBubble"), 0);
  Animator* nest = s.L("Nest")->GetComponent<Animator>();
  // -1 means not seen yet. Each is set only on the first frame its event shows, and an event that
  // never comes keeps -1 and fails the comparison below.
  double closed = -1, cheer = -1, panel = -1;
  while (Time::timeAsDouble - t0 < 4.0) {
    s.g.Frames(1);
    double t = Time::timeAsDouble - t0;
    if (closed < 0 && nest->IsName("Close")) closed = t;
    if (cheer < 0 && s.Sounds("winChicken") > 0) {
      cheer = t;
      // By the time the chicken cheers, the transport sound must already have played, exactly
      // once.
      EXPECT_EQ(s.Sounds("transport"), 1);
    }
    if (panel < 0 && s.Shown("WinPanel")) panel = t;
  }
  EXPECT_NEAR(closed, 1.0, 0.05);
  EXPECT_NEAR(cheer, 2.0, 0.05);
  EXPECT_NEAR(panel, 3.5, 0.05);
  // The trial skin granted above is used up by the end of the win.
  EXPECT_EQ(progress::TrySkin.Get(), progress::kNoTrialSkin);
  EXPECT_EQ(s.Sounds("win"), 1);
  // The chicken stopped and cheers; the level is put away.
  Animator* chicken = s.gm()->walkChicken->GetComponent<Animator>();
  EXPECT_EQ(chicken->GetInteger("settle"), 2);
  EXPECT_FALSE(s.level()->activeSelf());
  EXPECT_FALSE(s.g.Find("GameManager/gameChicken")->activeSelf());
  EXPECT_FALSE(s.Shown("Expand/GameButton"));
  EXPECT_TRUE(s.Shown("Expand/complete"));
  EXPECT_EQ(progress::Level(1).Get(), "win");
  EXPECT_EQ(progress::NowLevel.Get(), 2);
  EXPECT_EQ(progress::LastLevel.Get(), 2);
  EXPECT_EQ(progress::SingleLevelStar(1).Get(), 3);
  EXPECT_EQ(progress::AllStar.Get(), 3);
}

TEST(WinFlow, FailedEggInNestIsNoWin) {
  LevelScene s(1);
  // Set before the cut, so the egg still falls into the nest but arrives as failed.
  s.egg()->isFailed = true;
  CutLevel1(s);
  ASSERT_TRUE(UntilInNest(s));
  // The panel of a real win appears 3.5 s after the entry, so 4 s is long enough to show that none
  // comes.
  s.g.Step(4);
  EXPECT_FALSE(s.Shown("WinPanel"));
  EXPECT_EQ(s.Sounds("hole"), 0);
  EXPECT_FALSE(progress::Level(1).Has());
}

// The total grows only by what the level's best gains. Collecting 3 over a best of 1 turns a total
// of 5 into 5 + (3 - 1) = 7; collecting 1 over a best of 3 changes neither value.
struct StarCase {
  int collected;     // the egg's count at the nest
  int storedBefore;  // the level's best so far
  int allBefore;
  // Stars lit on the panel follow this attempt's count, not the stored best.
  int lit;
  const char* settle;
  int storedAfter;
  int allAfter;
  // Whether the trail beside the total moves, which it does only when the total rises.
  bool glint;
};

class Victory : public ::testing::TestWithParam<StarCase> {};

TEST_P(Victory, StarsAreClampedAndOnlyGainsCount) {
  const StarCase& c = GetParam();
  LevelScene s(3);
  progress::SingleLevelStar(3).Set(c.storedBefore);
  progress::AllStar.Set(c.allBefore);
  progress::LastLevel.Set(5);  // no chicken offer in the way
  s.egg()->starNum = c.collected;
  // Taken before VicShow, as the trail may start moving from there.
  Vector3 trailStart = s.W("WinPanel/StarsCount/Trail")->transform().localPosition;
  s.cc()->VicShow();
  EXPECT_EQ(s.egg()->starNum, std::min(c.collected, 3));
  int lit = 0;
  Transform& slots = s.W("WinPanel/Stars")->transform();
  // The first child of each slot is the lit star, and each active one adds 1.
  for (int i = 0; i < slots.childCount(); ++i) lit += slots.GetChild(i).GetChild(0).gameObject().activeSelf();
  EXPECT_EQ(lit, c.lit);
  EXPECT_EQ(s.cc()->settle, c.settle);
  EXPECT_TRUE(s.Shown(std::string("WinPanel/") + c.settle));
  EXPECT_EQ(progress::SingleLevelStar(3).Get(), c.storedAfter);
  EXPECT_EQ(progress::AllStar.Get(), c.allAfter);
  EXPECT_EQ(s.W("WinPanel/StarsCount/Count")->GetComponent<Text>()->text, std::to_string(c.allAfter));
  s.g.Step(0.15f);
  bool moved = s.W("WinPanel/StarsCount/Trail")->transform().localPosition != trailStart;
  EXPECT_EQ(moved, c.glint);
  // The level advances whatever the stars.
  EXPECT_EQ(progress::NowLevel.Get(), 4);
  EXPECT_EQ(progress::Level(3).Get(), "win");
}

// Collecting 4 is cut to 3, so 10 becomes 13. Two stars still give settle1; settle3 needs all
// three. In the last case a gain of 2 on INT_MAX - 1 would overflow and is held at INT_MAX.
INSTANTIATE_TEST_SUITE_P(Stars, Victory,
                         ::testing::Values(StarCase{4, 0, 10, 3, "settle3", 3, 13, true},
                                           StarCase{2, 0, 0, 2, "settle1", 2, 2, true},
                                           StarCase{1, 3, 7, 1, "settle1", 3, 7, false},
                                           StarCase{3, 1, 5, 3, "settle3", 3, 7, true},
                                           StarCase{0, 0, 0, 0, "settle1", 0, 0, false},
                                           // a total at the limit stays there
                                           StarCase{3, 1, INT_MAX - 1, 3, "settle3", 3, INT_MAX, true}),
                         [](const auto& i) {
                           // Two cases share Collected3Best1, so the suffix for the total is what
                           // keeps their names apart.
                           return "Collected" + std::to_string(i.param.collected) + "Best" +
                                  std::to_string(i.param.storedBefore) +
                                  (i.param.allBefore == INT_MAX - 1 ? std::string("TotalAtTheLimit") : std::string());
                         });

struct NextCase {
  int nowLevel;
  int lastBefore;
  bool nextShown;
  bool comingSoon;
};

class NextButton : public ::testing::TestWithParam<NextCase> {};

// The button is hidden when LastLevel is exactly 100, while 99 and 101 both show it. It is also
// hidden when no template follows the level just won, and only then does comingSoon appear.
TEST_P(NextButton, HiddenAtLastLevel100AndPastTheLastTemplate) {
  const NextCase& c = GetParam();
  LevelScene s(c.nowLevel);
  // Set once the scene is up, so VicShow sees this value when it decides on the button.
  progress::LastLevel.Set(c.lastBefore);
  s.cc()->VicShow();
  EXPECT_EQ(s.Shown("WinPanel/next"), c.nextShown);
  EXPECT_EQ(s.Shown("WinPanel/comingSoon"), c.comingSoon);
}

INSTANTIATE_TEST_SUITE_P(Levels, NextButton,
                         ::testing::Values(NextCase{2, 100, false, false},  // a replay with LastLevel at 100
                                           NextCase{2, 99, true, false}, NextCase{2, 101, true, false},
                                           NextCase{FirstMissingLevel() - 1, FirstMissingLevel(), false,
                                                    true}),  // the last level there is
                         [](const auto& i) {
                           return "Level" + std::to_string(i.param.nowLevel) + "Last" +
                                  std::to_string(i.param.lastBefore);
                         });

TEST(WinFlow, NextLevelLoadsTheAdvancedLevel) {
  LevelScene s(2);
  progress::LastLevel.Set(5);
  // The win itself moves NowLevel from 2 to 3; the next button then loads what is stored, hence
  // Level3 and the label 1-3.
  s.cc()->VicShow();
  s.W("WinPanel/next")->GetComponent<Button>()->Click();
  ASSERT_TRUE(s.WaitReload(0.5f));
  ASSERT_TRUE(s.level());
  EXPECT_EQ(s.level()->name, "Level3(Clone)");
  EXPECT_EQ(s.W("Expand/Top/LevelNum")->GetComponent<Text>()->text, "1-3");
  EXPECT_EQ(s.Sounds("point"), 1);
}

TEST(WinFlow, ChickenOfferTakesThePlaceOfTheResultOnce) {
  LevelScene s(1);  // the first win brings the first farm chicken
  s.egg()->starNum = 3;
  s.cc()->VicShow();
  EXPECT_TRUE(s.Shown("Expand/UnlockChicken"));
  // The result is held back while the offer is open and appears as soon as it is declined, with no
  // frame in between.
  EXPECT_FALSE(s.Shown("WinPanel/settle3"));
  s.W("Expand/UnlockChicken/NoThanks")->GetComponent<Button>()->Click();
  EXPECT_FALSE(s.Shown("Expand/UnlockChicken"));
  EXPECT_TRUE(s.Shown("WinPanel/settle3"));
}

struct ChapterCase {
  int level;
  const char* label;
  const char* background;
};

// The cases stand on the chapter borders: chapter 1 has 20 levels, so 21 is 2-1, and chapter 2 has
// 30, so 50 is 2-30 and 51 is 3-1.
class Chapters : public ::testing::TestWithParam<ChapterCase> {};

TEST_P(Chapters, LabelAndBackground) {
  const ChapterCase& c = GetParam();
  // The label is worked out from the number alone, before any scene is loaded; the scene must then
  // show the same text.
  EXPECT_EQ(CanvaControl::LevelLabel(c.level), c.label);
  LevelScene s(c.level);
  EXPECT_EQ(s.W("Expand/Top/LevelNum")->GetComponent<Text>()->text, c.label);
  EXPECT_EQ(s.g.Find("GameCanvas/Back")->GetComponent<Image>()->sprite->path, c.background);
}

INSTANTIATE_TEST_SUITE_P(Table, Chapters,
                         ::testing::Values(ChapterCase{1, "1-1", "bg1"}, ChapterCase{20, "1-20", "bg1"},
                                           ChapterCase{21, "2-1", "bg2"}, ChapterCase{50, "2-30", "bg2"},
                                           ChapterCase{51, "3-1", "bg3"}),
                         [](const auto& i) { return "Level" + std::to_string(i.param.level); });

TEST(WinFlow, PastTheLastTemplateTheSceneSaysSoAndKeepsRunning) {
  // The first number without a template, so the scene opens with no level object and must run on
  // without one.
  int n = FirstMissingLevel();
  LevelScene s(n);
  EXPECT_FALSE(s.level());
  EXPECT_TRUE(s.Shown("NoMore"));
  EXPECT_FALSE(s.Shown("Expand/GameButton"));
  s.g.Step(1);
  EXPECT_TRUE(s.g.LogContains("No template for level " + std::to_string(n)));
}

// The victory's writes are one record: when one of them fails (a trigger
// stands in for a full disk) none of them is kept.
TEST(WinFlow, AWinThatCannotBeRecordedWholeIsNotRecordedAtAll) {
  LevelScene s(3);
  progress::SingleLevelStar(3).Set(1);
  progress::AllStar.Set(5);
  // Equal to the level played, so the win has to advance LastLevel and thereby runs into the
  // failing write. With a higher value, LastLevel would have no need to change.
  progress::LastLevel.Set(3);
  // Must come after the Set calls above, or the trigger would already refuse the LastLevel one.
  FailWritesOfKey(s.g.dataDir() + "/prefs.sqlite", "LastLevel");
  s.egg()->starNum = 3;
  s.cc()->VicShow();
  EXPECT_TRUE(s.g.LogContains("was rolled back"));
  // Without the rollback these would be 3 and 5 + 2 = 7.
  EXPECT_EQ(progress::SingleLevelStar(3).Get(), 1);
  EXPECT_EQ(progress::AllStar.Get(), 5);
  EXPECT_FALSE(progress::Level(3).Has());
  EXPECT_EQ(progress::NowLevel.Get(), 3);
  EXPECT_EQ(progress::LastLevel.Get(), 3);
  EXPECT_TRUE(s.Shown("WinPanel"));  // the panel still shows; only the record is not kept
}
