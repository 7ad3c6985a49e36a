// The farm's feeding day and its star advertisement, through the real farm
// scene with a fake wall clock and restarts on the same data folder; and the
// chickens' shared animation parameters on a small fixture of chickens.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "farm/build_chicken.h"
#include "farm/build_manager.h"
#include "farm/farm_support.h"
#include "level/progress.h"
#include "menu/menu.h"
#include "platform/animator.h"
#include "platform/prefs.h"
#include "platform/scene.h"

using namespace nest;
using test::Farm;
using test::kHiden;

namespace {

// The length of a feeding in seconds; it is also the wait before the star advertisements open
// again.
constexpr int kDay = 86400;
const std::string kTimeText = kHiden + "Time/Feed/TimeText";

// Reads the state of the feeding from the scene. It keeps a reference to the Farm, which must
// outlive it.
struct Clock {
  Farm& f;
  // Looked up at each call, because the tests make a Clock before the farm is loaded.
  BuildChicken& c() { return *BuildChicken::instence; }
  bool Running() { return f.Shown(kHiden + "Time/Feed"); }
  // What the player sees while no feeding runs: the note and the feed button.
  bool Offered() { return f.Shown(kHiden + "Time/Idle") && f.Shown(kHiden + "FeedBox/FeedBtn"); }
  float Bar() { return f.Find(kHiden + "Time/Feed/Bar/Fill")->GetComponent<Image>()->fillAmount; }
};

// Saves a feeding that began this many seconds before the Farm's start time; a negative number
// puts its start in the future. It has to run before the scene loads, since the farm reads these
// entries as it starts.
void FeedingStartedAgo(Farm& f, int64_t seconds) {
  progress::IsFeed.Set(1);
  progress::BuildTime.Set(f.start.AddSeconds(-seconds));
}

}  // namespace

// Hours are not wrapped at a day, so 86400 gives 24:00:00. 3605 is one hour, no minutes and 5
// seconds, and the empty minutes still take two digits.
TEST(FarmFeeding, TheCountdownTextIsHoursMinutesAndSecondsInTwoDigits) {
  struct {
    int seconds;
    const char* text;
  } cases[] = {{0, "00:00:00"}, {9, "00:00:09"}, {3605, "01:00:05"}, {86399, "23:59:59"}, {86400, "24:00:00"}};
  for (auto& c : cases) EXPECT_EQ(BuildChicken::UpdateTime(c.seconds), c.text) << c.seconds;
}

TEST(FarmFeeding, AFeedingPaidWithExactlyTwoStarsShowsTheWholeDayAtOnceWithAnEmptyBar) {
  Farm f;
  Clock k{f};
  f.Load(0, [] { progress::AllStar.Set(2); });
  EXPECT_TRUE(k.Offered());
  EXPECT_FALSE(k.Running());
  f.Press(kHiden + "FeedBox/FeedBtn");
  ASSERT_TRUE(f.Shown(kHiden + "FeedPrice"));
  EXPECT_TRUE(f.Live(kHiden + "FeedPrice/Pay"));
  EXPECT_FALSE(f.Red(kHiden + "FeedPrice/Pay/price"));

  f.g.Click(kHiden + "FeedPrice/Pay");  // the countdown's first step runs with the press
  // 86,400 seconds less the one taken by the first step.
  EXPECT_EQ(f.TextOf(kTimeText), "23:59:59");
  // The bar shows one minus the remaining share in whole hundredths: 86,399 of 86,400 seconds
  // rounds to 100 hundredths, which leaves exactly 0.
  EXPECT_EQ(k.Bar(), 0.f);
  EXPECT_EQ(progress::AllStar.Get(), 0);
  EXPECT_EQ(f.Stars(), "0");
  EXPECT_EQ(progress::IsFeed.Get(), 1);
  EXPECT_EQ(progress::GetSubSeconds(progress::BuildTime.Get(), DateTime::Now()), 0);
  // Marks a feeding begun in this run. One picked up from the store at a farm start leaves it
  // false.
  EXPECT_TRUE(k.c().isNewFeed);
  EXPECT_FALSE(f.Shown(kHiden + "FeedPrice"));
  EXPECT_FALSE(f.Shown(kHiden + "FeedBox/FeedBtn"));
  EXPECT_TRUE(k.Running());
  EXPECT_FALSE(f.Shown(kHiden + "Time/Idle"));
  EXPECT_EQ(f.Sounds("getSpring"), 1);
}

// One star is one short of the price of two. The paid way is closed, while FeedOnClick(true)
// starts the same countdown and takes no star.
TEST(FarmFeeding, WithOneStarThePayButtonIsGreyedAndRedAndAFeedingCostsAnAdvertisement) {
  Farm f;
  Clock k{f};
  f.Load(0, [] { progress::AllStar.Set(1); });
  f.Press(kHiden + "FeedBox/FeedBtn");
  EXPECT_FALSE(f.Live(kHiden + "FeedPrice/Pay"));
  EXPECT_TRUE(f.Red(kHiden + "FeedPrice/Pay/price"));
  // A press on the greyed button must start no feeding and take no star.
  f.Press(kHiden + "FeedPrice/Pay");
  EXPECT_EQ(progress::IsFeed.Get(), 0);
  EXPECT_EQ(progress::AllStar.Get(), 1);

  // What the reward dispatch does after an advertisement tagged "BuildFeed".
  k.c().FeedOnClick(true);
  EXPECT_EQ(progress::AllStar.Get(), 1);
  EXPECT_EQ(progress::IsFeed.Get(), 1);
  EXPECT_EQ(f.TextOf(kTimeText), "23:59:59");
  EXPECT_FALSE(f.Shown(kHiden + "FeedBox/FeedBtn"));
  EXPECT_FALSE(f.Shown(kHiden + "FeedPrice"));
}

// The distance from the saved start counts without its sign: a start one hour in the future is
// treated like one an hour ago, and a day or more in either direction ends the feeding.
TEST(FarmFeeding, AFarmStartTellsARunningFeedingFromOneThatIsOver) {
  struct {
    const char* name;
    int64_t ago;  // negative: the device clock was set back
    bool running;
    float bar;  // the bar's fill once the farm has opened; -1 unchecked
  } cases[] = {
      {"an hour ago", 3600, true, 0.04f},
      // 10,800 s left is 12.5 hundredths: the half goes to the even 12.
      {"an eighth of a day left", kDay - 10800 - 2, true, 0.88f},
      {"a whole day ago", kDay, false, -1},
      {"clock set back by more than a day", -(kDay + 5), false, -1},
      {"clock set back by an hour", -3600, true, 0.04f},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Farm f;
    Clock k{f};
    f.Load(0, [&] { FeedingStartedAgo(f, c.ago); });
    // A start that finds the feeding over also clears the saved flag, so the next start sees no
    // feeding at all.
    EXPECT_EQ(progress::IsFeed.Get(), c.running ? 1 : 0);
    EXPECT_EQ(k.Running(), c.running);
    EXPECT_EQ(k.Offered(), !c.running);
    if (c.running) {
      // The farm took 1.1 s to open: the countdown has stepped twice.
      EXPECT_EQ(f.TextOf(kTimeText), BuildChicken::UpdateTime(kDay - int(std::abs(c.ago)) - 2));
      // In the two one-hour cases 82,798 s are left, which is 95.8 hundredths of a day; rounded to
      // 96, they fill the bar to 0.04.
      EXPECT_FLOAT_EQ(k.Bar(), c.bar);
      EXPECT_FALSE(k.c().isNewFeed);
    }
  }
}

// With 86,399 s gone, one second is left and the first step takes it to 0. The feeding still
// counts as running at 0 and ends only with the next step: not yet after 0.9 s, but after 1.1 s.
TEST(FarmFeeding, AFeedingStartedADaySecondAgoEndsOneSecondLater) {
  Farm f;
  Clock k{f};
  // Loaded straight away (no wait for the cover), so the first step is seen.
  FeedingStartedAgo(f, kDay - 1);
  f.g.LoadScene("Build");
  f.g.Frames(1);  // the start-up
  EXPECT_EQ(f.TextOf(kTimeText), "00:00:00");
  EXPECT_EQ(k.c().gameTime, 0);
  EXPECT_EQ(progress::IsFeed.Get(), 1);
  f.g.Step(0.9f);
  EXPECT_EQ(progress::IsFeed.Get(), 1);
  f.g.Step(0.2f);
  EXPECT_EQ(progress::IsFeed.Get(), 0);
  EXPECT_TRUE(k.Offered());
  EXPECT_FALSE(k.Running());
}

// Each block destroys its Farm before the next one opens the same folder, so the later runs know
// only what was saved there.
TEST(FarmFeeding, AFeedingKeepsRunningWhileTheGameIsClosed) {
  std::string dir = test::MakeTempDir("nest-farm");
  DateTime t0 = DateTime::FromCivil(2026, 3, 1, 9, 0, 0);
  auto start = [&](int64_t offset) {
    test::GameOptions o;
    o.dataDir = dir;
    // The clock is set through the options, so the game already starts at the shifted time.
    o.now = t0.AddSeconds(offset).ToIso();
    auto f = std::make_unique<Farm>(o);
    f->g.LoadScene("Build");
    f->g.Frames(1);  // the start-up
    return f;
  };
  {
    auto f = start(0);
    // The farm is open by now, but the feeding pop-up looks at the total only when it opens, so
    // these stars still count.
    progress::AllStar.Set(5);
    f->g.Step(1.1f);
    f->Press(kHiden + "FeedBox/FeedBtn");
    f->Press(kHiden + "FeedPrice/Pay");
    ASSERT_EQ(progress::IsFeed.Get(), 1);
  }
  {
    // Fed a second into the first run: 3 hours less that second have passed.
    auto f = start(3 * 3600);
    // 10,799 s have passed, so 75,601 are left; the first step of the countdown takes one more and
    // shows 75,600, exactly 21 hours.
    EXPECT_EQ(f->TextOf(kTimeText), "21:00:00");
    EXPECT_EQ(progress::AllStar.Get(), 3);
  }
  {
    // Counted from the feeding, which began a second into the first run, 86,429 s have passed, so
    // the day is over.
    auto f = start(kDay + 30);
    EXPECT_EQ(progress::IsFeed.Get(), 0);
    EXPECT_TRUE(f->Shown(kHiden + "FeedBox/FeedBtn"));
  }
  test::RemoveTree(dir);
}

TEST(FarmFeeding, AnAdvertisementEndsTheFeedingAndItsNoteShrinksAwayASecondLater) {
  Farm f;
  Clock k{f};
  f.Load(0, [&] { FeedingStartedAgo(f, 600); });
  ASSERT_TRUE(k.Running());
  std::string shown = f.TextOf(kTimeText);
  // What the reward dispatch does after an advertisement tagged "BuildTool".
  k.c().AdGetTime();
  EXPECT_EQ(progress::IsFeed.Get(), 0);
  EXPECT_TRUE(k.Offered());
  EXPECT_FALSE(k.Running());
  Transform& board = f.Find("Canvas/getBubble/Board")->transform();
  EXPECT_TRUE(f.Shown("Canvas/getBubble"));
  // The note keeps its full size for the first second and then shrinks over the next: about half
  // at 1.5 s and gone by 2.1 s.
  EXPECT_EQ(board.localScale.x, 1.f);
  f.g.Step(1.5f);
  EXPECT_TRUE(f.Shown("Canvas/getBubble"));
  EXPECT_NEAR(board.localScale.x, 0.5f, 0.05f);
  f.g.Step(0.6f);
  EXPECT_FALSE(f.Shown("Canvas/getBubble"));
  // The countdown stopped where it was.
  EXPECT_EQ(f.TextOf(kTimeText), shown);
  // A countdown step still pending after the feeding ended would lower this during the next three
  // seconds.
  int left = k.c().gameTime;
  f.g.Step(3.f);
  EXPECT_EQ(k.c().gameTime, left);
}

TEST(FarmFeeding, TheFifthStarAdvertisementClosesTheWindowTheMenuSharesUntilADayLater) {
  std::string dir = test::MakeTempDir("nest-farm");
  // The evening hour matters: a second short of a day after the fifth is already the next date,
  // yet the window must stay closed. The wait is 86,400 s from the fifth, not until midnight.
  DateTime t0 = DateTime::FromCivil(2026, 5, 2, 20, 0, 0);
  auto game = [&](DateTime at) {
    test::GameOptions o;
    o.dataDir = dir;
    o.now = at.ToIso();
    return std::make_unique<Farm>(o);
  };
  // Kept outside the block because the later games set their clocks by it after the first one is
  // gone.
  DateTime fifth;
  {
    auto f = game(t0);
    // Four taken in the menu.
    f->Load(0, [] {
      progress::AdStarNum.Set(4);
      progress::AllStar.Set(10);
      progress::NewIn.Set(1);
    });
    EXPECT_TRUE(f->Shown(kHiden + "AdGetStar"));
    EXPECT_EQ(f->TextOf(kHiden + "AdGetStar/Badge/Count"), "4");
    BuildChicken::instence->AdGetStar();
    EXPECT_EQ(progress::AdStarNum.Get(), 5);
    // One advertisement pays three stars on top of the ten.
    EXPECT_EQ(progress::AllStar.Get(), 13);
    EXPECT_EQ(f->Stars(), "13");
    EXPECT_EQ(f->TextOf(kHiden + "AdGetStar/Badge/Count"), "5");
    EXPECT_FALSE(f->Shown(kHiden + "AdGetStar"));
    EXPECT_TRUE(f->Shown(kHiden + "NextDayImage"));
    EXPECT_EQ(progress::GetSubSeconds(progress::AdStarTime.Get(), DateTime::Now()), 0);
    EXPECT_EQ(f->Sounds("correct"), 1);
    fifth = progress::AdStarTime.Get();
    // A sixth reward (reported twice by the SDK, say) pays nothing.
    BuildChicken::instence->AdGetStar();
    EXPECT_EQ(progress::AdStarNum.Get(), 5);
    EXPECT_EQ(progress::AllStar.Get(), 13);
  }
  {
    // The menu opens at the very moment of the fifth, on the same folder, so it has to read the
    // closed window from the store.
    auto f = game(fifth);
    f->g.LoadScene("Menu");
    f->g.Step(1.1f);
    EXPECT_TRUE(f->Shown("Canvas/NextDayImage"));
    EXPECT_FALSE(f->Shown("Canvas/AdGetStar"));
  }
  struct {
    const char* name;
    int64_t later;
    bool reset;
  } cases[] = {{"a second short of a day", kDay - 1, false}, {"a day after the fifth", kDay, true}};
  // The order matters: the cases share one folder, and the reset in the second sets the saved
  // count back to 0.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = game(fifth.AddSeconds(c.later));
    // Farm takes its start time from the clock that the options have just set, so an offset of 0
    // keeps the time of the case.
    f->Load(0);
    EXPECT_EQ(progress::AdStarNum.Get(), c.reset ? 0 : 5);
    EXPECT_EQ(f->Shown(kHiden + "AdGetStar"), c.reset);
    EXPECT_EQ(f->Shown(kHiden + "NextDayImage"), !c.reset);
    EXPECT_EQ(f->TextOf(kHiden + "AdGetStar/Badge/Count"), c.reset ? "0" : "5");
  }
  test::RemoveTree(dir);
}

// ------------------------------------------------------------------ chickens

namespace {

// Three chickens with the parameters the farm drives, and a clock over them.
struct Coop {
  test::Game g;
  std::shared_ptr<AnimatorController> ctrl = std::make_shared<AnimatorController>();
  GameObject* chickens = nullptr;

  Coop() {
    ctrl->source = "coop";
    ctrl->parameters = {{"State", AnimatorParameterType::Int},
                        {"Feed", AnimatorParameterType::Trigger},
                        {"End", AnimatorParameterType::Trigger}};
    for (const char* s : {"Rest", "Eat", "Sleep"}) {
      AnimatorState st;
      st.name = s;
      st.length = 1;
      ctrl->states.push_back(st);
    }
    // Target states and parameters are given by their index in the lists above: parameter 1, Feed,
    // leads to state 1, Eat, and parameter 2, End, to state 2, Sleep. Reordering either list
    // breaks this. State drives no transition, so it can change while a chicken keeps resting.
    ctrl->anyState = {AnimatorTransition{1, {{1, AnimatorConditionMode::If, 0}}},
                      AnimatorTransition{2, {{2, AnimatorConditionMode::If, 0}}}};
  }
  // `before` fills the store before the clock object exists, because the clock reads the feeding
  // when it starts.
  void Start(const std::function<void()>& before = {}) {
    if (before) before();
    chickens = &GameObject::Create("Chickens");
    for (int i = 0; i < 3; ++i) {
      GameObject& c = GameObject::Create("chicken" + std::to_string(i), &chickens->transform());
      c.AddComponent<Animator>().SetController(ctrl);
      // Only the first chicken is shown; the other two prove that the values reach hidden chickens
      // as well.
      c.SetActive(i == 0);
    }
    GameObject& clock = GameObject::Create("Clock");
    clock.AddComponent<BuildChicken>().allChickens = Ref<Transform>(&chickens->transform());
    g.Frames(2);
  }
  Animator& A(int i) { return *chickens->transform().GetChild(i).gameObject().GetComponent<Animator>(); }
  // Every chicken, shown or not, carries the same values.
  void Expect(int state, const char* playing) {
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE("chicken " + std::to_string(i));
      EXPECT_EQ(A(i).GetInteger("State"), state);
      // A hidden chicken plays nothing, so only its parameter can be compared.
      if (A(i).isActiveAndEnabled()) {
        EXPECT_EQ(A(i).GetCurrentStateName(), playing);
      }
    }
  }
};

}  // namespace

// State is 0 with no feeding, 1 while one runs and 10 when it is over. The last case also fires
// End, which is why the shown chicken sleeps, while State 1 alone leaves it at rest.
TEST(FarmChickens, TheClockSetsEveryChickensStateAtStartWhenFedAndWhenTheDayIsEnded) {
  struct {
    const char* name;
    int64_t feedingAgo;  // -1: no feeding
    int state;
    const char* playing;
  } cases[] = {
      {"no feeding", -1, 0, "Rest"}, {"a feeding running", 600, 1, "Rest"}, {"a feeding over", kDay, 10, "Sleep"}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Coop coop;
    coop.Start([&] {
      if (c.feedingAgo < 0) return;
      progress::IsFeed.Set(1);
      progress::BuildTime.Set(DateTime::Now().AddSeconds(-c.feedingAgo));
    });
    coop.Expect(c.state, c.playing);
  }

  Coop coop;
  coop.Start();
  BuildChicken::instence->FeedOnClick(true);
  coop.g.Frames(1);
  // State is 10 both for the meal and for the end of the day, so only the playing state shows
  // which trigger was fired.
  coop.Expect(10, "Eat");
  BuildChicken::instence->AdGetTime();
  coop.g.Frames(1);
  coop.Expect(10, "Sleep");
  // Unknown values change nothing.
  BuildChicken::instence->ChickenStateChange(7);
  coop.Expect(10, "Sleep");
}
