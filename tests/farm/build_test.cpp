// Building the farm's facilities with stars, buying and choosing their
// variants, folding the interface and going home, through the real farm
// scene headless.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "ads/ad_manager.h"
#include "farm/build_chicken.h"
#include "farm/build_manager.h"
#include "farm/farm_support.h"
#include "level/progress.h"
#include "menu/scene_transition.h"
#include "platform/animator.h"
#include "platform/pathfinding.h"
#include "platform/prefs.h"
#include "platform/scene.h"

using namespace nest;
using test::Farm;
using test::kHiden;
using test::kSites;

namespace {

// The same spelling serves as a scene path part under Sites/, Taps/ and Facilities/ and as the key
// of progress::Facility.
constexpr const char* kFacilities[] = {"SwimmingPool", "Trampoline", "Seesaw", "Treadmill", "Slide"};

// Without a part the path ends at the facility itself, with no trailing slash; Site("Slide",
// "Change") gives Canvas/All/Hiden/Sites/Slide/Change.
std::string Site(const std::string& f, const std::string& part = "") {
  return kSites + f + (part.empty() ? "" : "/" + part);
}
// The tests expect this object to be shown while variant v stands, and a press on it to open the
// site's Change panel.
std::string Open(const std::string& f, int v) { return kHiden + "Taps/" + f + "/Open/" + std::to_string(v); }

}  // namespace

// Runs the same presses on both sides of the price: 40 stars buy the trampoline and leave 0, while
// 39 leave the buying button dead and the total untouched.
TEST(FarmBuild, AFreshFarmOffersEveryBuildAndTheTrampolineAtFortyStars) {
  struct {
    const char* name;
    int stars;
    bool affordable;
  } cases[] = {{"exactly the price", 40, true}, {"one star short", 39, false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own Farm: the first one buys the trampoline, and a saved entry of 1
    // would hide the build button that the second case expects.
    Farm f;
    // Load runs this before it opens the scene, so the start-up already finds the stars in the
    // store.
    f.Load(0, [&] { progress::AllStar.Set(c.stars); });
    EXPECT_EQ(f.Stars(), std::to_string(c.stars));
    for (const char* name : kFacilities) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(f.Shown(Site(name, "BuildBtn")));
      EXPECT_FALSE(f.Shown(Site(name, "BuildBtn/Plus")));
      EXPECT_FALSE(f.Shown(Site(name, "Change")));
      // -1 means that the facility is there with no variant active. A facility missing from the
      // scene would give -2 and fail here.
      EXPECT_EQ(f.Standing(name), -1);
      for (int v = 0; v < 2; ++v) EXPECT_FALSE(f.Shown(Open(name, v)));
    }

    f.Press(Site("Trampoline", "BuildBtn"));
    EXPECT_TRUE(f.Shown(Site("Trampoline", "BuildBtn/Plus")));
    EXPECT_EQ(f.TextOf(Site("Trampoline", "BuildBtn/Plus/price")), "40");
    EXPECT_EQ(BuildManager::instence->nowPrice, 40);
    // An affordable price is live and not red, an unaffordable one is greyed and red; both are
    // settled when the pop-up opens.
    EXPECT_EQ(f.Live(Site("Trampoline", "BuildBtn/Plus")), c.affordable);
    EXPECT_EQ(f.Red(Site("Trampoline", "BuildBtn/Plus/price")), !c.affordable);

    // Another site's button closes this pop-up.
    f.Press(Site("Seesaw", "BuildBtn"));
    EXPECT_FALSE(f.Shown(Site("Trampoline", "BuildBtn/Plus")));
    EXPECT_EQ(f.TextOf(Site("Seesaw", "BuildBtn/Plus/price")), "60");
    // The press on the seesaw closed this pop-up, so it has to be opened again before its Plus can
    // be pressed.
    f.Press(Site("Trampoline", "BuildBtn"));
    // With 39 stars this press lands on a greyed button, so the entry stays 0 and the total 39.
    f.Press(Site("Trampoline", "BuildBtn/Plus"));
    EXPECT_EQ(progress::Facility("Trampoline").Get(), c.affordable ? 1 : 0);
    EXPECT_EQ(progress::AllStar.Get(), c.affordable ? 0 : c.stars);
  }
}

// 100 stars less the build price of 45 leave 55, which is exactly the price of the second look, so
// its upgrade must still be live.
TEST(FarmBuild, TheSlideBuiltWithAHundredStarsStandsAndOffersItsSecondLookAtFiftyFive) {
  Farm f;
  f.Load(0, [] { progress::AllStar.Set(100); });
  f.Press(Site("Slide", "BuildBtn"));
  f.Press(Site("Slide", "BuildBtn/Plus"));

  EXPECT_EQ(progress::AllStar.Get(), 55);
  EXPECT_EQ(f.Stars(), "55");
  EXPECT_EQ(progress::Facility("Slide").Get(), 1);
  // Look 0 is a real choice, so the test first makes sure that the entry was written and only then
  // reads its value.
  ASSERT_TRUE(progress::FacilityChoose("Slide").Has());
  EXPECT_EQ(progress::FacilityChoose("Slide").Get(), 0);
  EXPECT_FALSE(f.Shown(Site("Slide", "BuildBtn")));
  EXPECT_TRUE(f.Shown(Site("Slide", "Change")));
  EXPECT_FALSE(f.Shown(Site("Slide", "Change/0/Upgrade")));
  EXPECT_TRUE(f.Shown(Site("Slide", "Change/0/Selected")));
  EXPECT_FALSE(f.Shown(Site("Slide", "Change/1/Selected")));
  EXPECT_EQ(f.TextOf(Site("Slide", "Change/1/Upgrade/price")), "55");
  EXPECT_TRUE(f.Live(Site("Slide", "Change/1/Upgrade")));
  EXPECT_EQ(f.Standing("Slide"), 0);
  EXPECT_TRUE(f.Shown(Open("Slide", 0)));
  EXPECT_TRUE(f.g.LogContains("物品名字：Slide记录等级：1"));
  // One click for each of the two presses above.
  EXPECT_EQ(f.Sounds("point"), 2);

  // The next farm start shows it as built.
  f.Load(5);
  EXPECT_FALSE(f.Shown(Site("Slide", "BuildBtn")));
  // The purchase left the panel open, but it does not come back with the next load; only the
  // facility and its tap area do.
  EXPECT_FALSE(f.Shown(Site("Slide", "Change")));
  EXPECT_EQ(f.Standing("Slide"), 0);
  EXPECT_TRUE(f.Shown(Open("Slide", 0)));
  for (const char* other : {"SwimmingPool", "Trampoline", "Seesaw", "Treadmill"})
    EXPECT_TRUE(f.Shown(Site(other, "BuildBtn"))) << other;
}

// Facility holds how many looks are owned and FacilityChoose the index of the one that stands.
// Here they start at 1 and 0, become 2 and 1 with the purchase, and 2 and 0 after the free switch
// back.
TEST(FarmBuild, TheSecondLookIsBoughtThenEitherOwnedLookCanStandForFree) {
  Farm f;
  f.Load(0, [] {
    progress::AllStar.Set(80);
    progress::Facility("Seesaw").Set(1);
    progress::FacilityChoose("Seesaw").Set(0);
  });
  EXPECT_EQ(f.Standing("Seesaw"), 0);
  // The look not owned yet cannot be chosen.
  f.Press(Open("Seesaw", 0));
  ASSERT_TRUE(f.Shown(Site("Seesaw", "Change")));
  EXPECT_EQ(f.TextOf(Site("Seesaw", "Change/1/Upgrade/price")), "70");
  BuildManager::instence->HideUi(0);
  // The handler is called directly, with look 1 made the selected object first, so the refusal
  // must come from the handler itself and not from a button that cannot be pressed.
  EventSystem::SetSelectedGameObject(f.Find(Site("Seesaw", "Change/1")));
  BuildManager::instence->ChangeBuildOnClick();
  EXPECT_EQ(progress::FacilityChoose("Seesaw").Get(), 0);
  EXPECT_EQ(f.Standing("Seesaw"), 0);

  f.Press(Open("Seesaw", 0));
  // 80 stars less 70 leave 10. The purchase also makes the new look the chosen one, with no
  // further press.
  f.Press(Site("Seesaw", "Change/1/Upgrade"));
  EXPECT_EQ(progress::AllStar.Get(), 10);
  EXPECT_EQ(f.Stars(), "10");
  EXPECT_EQ(progress::Facility("Seesaw").Get(), 2);
  EXPECT_EQ(progress::FacilityChoose("Seesaw").Get(), 1);
  EXPECT_EQ(f.Standing("Seesaw"), 1);
  EXPECT_TRUE(f.Shown(Site("Seesaw", "Change/1/Selected")));
  EXPECT_FALSE(f.Shown(Site("Seesaw", "Change/0/Selected")));
  EXPECT_TRUE(f.Shown(Open("Seesaw", 1)));
  EXPECT_FALSE(f.Shown(Open("Seesaw", 0)));

  // Everything owned: no upgrade is offered and no price is touched.
  f.Press(Site("Seesaw", "Change/Close"));
  // A marker: if opening the panel wrote a price here, the word would be gone.
  f.TextAt(Site("Seesaw", "Change/1/Upgrade/price"))->text = "untouched";
  f.Press(Open("Seesaw", 1));
  ASSERT_TRUE(f.Shown(Site("Seesaw", "Change")));
  for (int v = 0; v < 2; ++v) EXPECT_FALSE(f.Shown(Site("Seesaw", "Change/" + std::to_string(v) + "/Upgrade")));
  EXPECT_EQ(f.TextOf(Site("Seesaw", "Change/1/Upgrade/price")), "untouched");

  f.Press(Site("Seesaw", "Change/0"));
  EXPECT_EQ(progress::FacilityChoose("Seesaw").Get(), 0);
  EXPECT_EQ(progress::Facility("Seesaw").Get(), 2);
  EXPECT_EQ(progress::AllStar.Get(), 10);
  EXPECT_EQ(f.Standing("Seesaw"), 0);
  EXPECT_TRUE(f.Shown(Site("Seesaw", "Change/0/Selected")));
}

// A pop-up decides what is affordable when it opens; the total can change
// while it stays open, and the spend is decided on the total as it is.
TEST(FarmBuild, ASpendOnATotalThatChangedWhileThePopUpStayedOpenIsDecidedAgain) {
  struct {
    const char* name;
    // `opened` is the total when the farm loads and the pop-up opens, `then` the total when the
    // buying button is pressed.
    int price, opened, then;
    std::function<void(Farm&)> open, buy;
    std::function<bool()> bought;
  } cases[] = {
      {"build, total spent meanwhile", 50, 60, 30, [](Farm& f) { f.Press(Site("Treadmill", "BuildBtn")); },
       [](Farm& f) { f.Press(Site("Treadmill", "BuildBtn/Plus")); },
       [] { return progress::Facility("Treadmill").Get() == 1; }},
      {"build, total raised meanwhile", 45, 45, 48, [](Farm& f) { f.Press(Site("Slide", "BuildBtn")); },
       [](Farm& f) { f.Press(Site("Slide", "BuildBtn/Plus")); }, [] { return progress::Facility("Slide").Get() == 1; }},
      {"second look, total spent meanwhile", 70, 80, 10, [](Farm& f) { f.Press(Open("SwimmingPool", 0)); },
       [](Farm& f) { f.Press(Site("SwimmingPool", "Change/1/Upgrade")); },
       [] { return progress::Facility("SwimmingPool").Get() == 2; }},
      {"feeding, total spent meanwhile", 2, 2, 1, [](Farm& f) { f.Press(kHiden + "FeedBox/FeedBtn"); },
       [](Farm& f) { f.Press(kHiden + "FeedPrice/Pay"); }, [] { return progress::IsFeed.Get() == 1; }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Farm f;
    f.Load(0, [&] {
      progress::AllStar.Set(c.opened);
      // Needed by the second-look case alone, which can only start from a pool that is already
      // built.
      progress::Facility("SwimmingPool").Set(1);
    });
    c.open(f);
    progress::AllStar.Set(c.then);  // elsewhere: another purchase, or a star advertisement
    c.buy(f);
    // Only the total at the press counts: 60 fallen to 30 does not cover 50 and stays 30, while 45
    // raised to 48 covers 45 and leaves 3.
    bool covered = c.then >= c.price;
    int left = covered ? c.then - c.price : c.then;
    EXPECT_EQ(progress::AllStar.Get(), left);
    EXPECT_EQ(f.Stars(), std::to_string(left));
    EXPECT_EQ(c.bought(), covered);
    // A refused spend must leave its line in the log, and a paid one must not.
    EXPECT_EQ(f.g.LogContains("nothing spent"), !covered);
  }
}

// ShowBtn lies outside Hiden, so it can bring the interface back after Hiden is switched off; one
// of the two is shown at a time. The facilities stand in another branch of the scene and keep
// their variant through both presses.
TEST(FarmBuild, FoldingTheInterfaceAwayAndBackPlaysAClickAndLeavesTheGroundAlone) {
  Farm f;
  f.Load(0, [] {
    progress::Facility("Trampoline").Set(2);
    progress::FacilityChoose("Trampoline").Set(1);
  });
  EXPECT_TRUE(f.Shown("Canvas/All/Hiden"));
  EXPECT_FALSE(f.Shown("Canvas/All/ShowBtn"));
  f.Press(kHiden + "HideBtn");
  EXPECT_FALSE(f.Shown("Canvas/All/Hiden"));
  EXPECT_TRUE(f.Shown("Canvas/All/ShowBtn"));
  EXPECT_EQ(f.Standing("Trampoline"), 1);
  f.Press("Canvas/All/ShowBtn");
  EXPECT_TRUE(f.Shown("Canvas/All/Hiden"));
  EXPECT_FALSE(f.Shown("Canvas/All/ShowBtn"));
  EXPECT_EQ(f.Standing("Trampoline"), 1);
  EXPECT_EQ(f.Sounds("point"), 2);
}

TEST(FarmBuild, HomeAndTheBackKeyPlayTheCoverAtOnceAndLoadTheMenuAfterItsWait) {
  for (bool key : {false, true}) {
    SCOPED_TRACE(key ? "back key" : "home button");
    Farm f;
    f.Load();
    if (key)
      f.g.Key("Escape");
    else
      f.Press("Canvas/Home");
    ASSERT_TRUE(SceneTransition::instence);
    EXPECT_TRUE(SceneTransition::instence->animator->isActiveAndEnabled());
    EXPECT_EQ(f.Sounds("point"), 1);
    // The farm is still the active scene here and the menu is 0.4 s later, so the wait must end
    // between about 1.3 and 1.7 s after the press.
    f.g.Step(1.3f);
    EXPECT_EQ(SceneManager::GetActiveScene().name, "Build");
    f.g.Step(0.4f);
    EXPECT_EQ(SceneManager::GetActiveScene().name, "Menu");
  }
}

// The buttons are greyed here, so a press would not reach their handler. The test reads the
// registered call from each button instead and then calls AdBtn itself.
TEST(FarmBuild, TheRewardedButtonsAreCollectedGreyedAndAskTheAdFrontWithTheirTags) {
  Farm f;
  f.Load();
  ASSERT_TRUE(AdManager::adInHere);
  auto& buttons = AdManager::adInHere->allAdButton;
  const std::string paths[] = {"Time/Feed/adSpeedUp", "FeedPrice/AD", "AdGetStar"};
  // Asserted before the loop, which indexes three entries; the order of collection must match
  // `paths` as well.
  ASSERT_EQ(buttons.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(buttons[i].get(), f.Find(kHiden + paths[i])) << paths[i];
    EXPECT_FALSE(f.Live(kHiden + paths[i])) << paths[i];
    auto& call = f.Find(kHiden + paths[i])->GetComponent<Button>()->onClick.at(0);
    EXPECT_EQ(call.type + "." + call.op, "BuildManager.AdBtn");
  }
  for (const char* tag : {"BuildGetStar", "BuildTool", "BuildFeed"}) {
    BuildManager::instence->AdBtn(tag);
    EXPECT_EQ(AdManager::adInHere->adTag, tag);
  }
}

TEST(FarmBuild, BuildingSwitchesTheFacilityOnAndScansTheGroundAgain) {
  Farm f;
  f.Load(0, [] { progress::AllStar.Set(60); });
  ASSERT_TRUE(BuildManager::instence->pathGraph);
  // Loading the farm may scan the ground too, so the test compares with the count before the
  // purchase. Building must add exactly one scan.
  int scans = BuildManager::instence->pathGraph->scanCount();
  f.Press(Site("SwimmingPool", "BuildBtn"));
  f.Press(Site("SwimmingPool", "BuildBtn/Plus"));
  EXPECT_EQ(BuildManager::instence->pathGraph->scanCount(), scans + 1);
  // Choosing a look changes nothing on the walkable ground.
  f.Press(Site("SwimmingPool", "Change/0"));
  EXPECT_EQ(BuildManager::instence->pathGraph->scanCount(), scans + 1);
}
