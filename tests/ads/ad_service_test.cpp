// The advertising service through the real screens: a rewarded button
// pressed, the house advertisement shown over the game, simulated time
// passing, the reward paid once and the buttons greyed until the next load;
// closing early, the readiness poll, the interstitial's pacing and leaks.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "ads/ad_manager.h"
#include "egg/game_manager.h"
#include "farm/build_chicken.h"
#include "level/canva_control.h"
#include "level/progress.h"
#include "menu/bgm_manager.h"
#include "menu/menu.h"
#include "menu/sound_manager.h"
#include "platform/ad_sdk.h"
#include "platform/prefs.h"
#include "platform/scene.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "shop/shop.h"
#include "support/harness.h"

using namespace nest;

namespace {

// Loads in 1 s, always fill; a rewarded advertisement lasts 3 s and, as some
// SDKs do, reports its reward twice.
AdSettings Quick() {
  AdSettings s;
  s.loadDelay = 1;
  s.fillRate = 1;
  s.failureRate = 0;
  s.rewardedSeconds = 3;
  s.interstitialSeconds = 5;
  s.interstitialCloseAfter = 3;
  s.repeatReward = true;
  return s;
}

// The game from its first scene (which starts the music) to the menu.
struct AdGame {
  test::Game g;
  explicit AdGame(const std::function<void()>& before = {}, AdSettings settings = Quick()) {
    AdSdk::SetSettings(settings);
    if (before) before();
    g.LoadScene("Loading");
    for (int i = 0; i < 60 * 20 && SceneManager::GetActiveScene().name != "Menu"; ++i) g.Frames(1);
    EXPECT_EQ(SceneManager::GetActiveScene().name, "Menu");
    g.Step(1.1f);  // the menu's opening cover lifts
  }
  void Level(int n) {
    progress::NowLevel.Set(n);
    g.LoadScene("Rope");
    g.Step(1.f);  // the level's opening curtain lifts
  }
  AdManager& ads() { return *AdManager::adInHere; }
  Button* ButtonAt(const std::string& path) {
    GameObject* o = g.Find(path);
    return o ? o->GetComponent<Button>() : nullptr;
  }
  bool Interactable(const std::string& path) {
    Button* b = ButtonAt(path);
    return b && b->interactable;
  }
  bool Spinning(const std::string& path) {
    GameObject* o = g.Find(path + "/AdLoad");
    return o && o->activeInHierarchy();
  }
  // Steps until the button can be pressed; the seconds it took, or -1.
  float UntilUsable(const std::string& path, float max = 3) {
    for (int i = 0; i <= int(max * 60); ++i) {
      if (Interactable(path)) return float(i) / 60;
      g.Frames(1);
    }
    return -1;
  }
  static float Music() {
    BGMManager* m = BGMManager::bgmManager.get();
    return m && m->_audioSource ? m->_audioSource->volume : -1;
  }
  // The sound effects' player is muted.
  static bool EffectsMuted() {
    SoundManager* s = SoundManager::SoundInhere.get();
    return s && s->_audioSource && s->_audioSource->mute;
  }
  static bool Rewarded() { return AdSdk::Showing() && AdSdk::Showing()->kind == AdKind::Rewarded; }
};

struct TagCase {
  const char* tag;
  const char* button;
  std::function<void()> before;        // saved entries, before the game starts
  std::function<void(AdGame&)> reach;  // from the menu to the button
  std::function<int()> paid;           // grows by one step when paid
  int gain;
  bool farm = false;
};

void ToFarm(AdGame& a) {
  a.g.LoadScene("Build");
  a.g.Step(1.1f);  // the farm's opening cover lifts
}
void OpenShop(AdGame& a) {
  a.g.Click("Canvas/ShopButton");
  a.g.Step(0.6f);
}

const TagCase kTags[] = {
    {"GetStar", "Canvas/AdGetStar", [] { progress::NewIn.Set(1); }, [](AdGame&) {},
     [] { return progress::AllStar.Get(); }, 3},
    // The first day's lottery opens by itself; one card turned, the offer shows.
    {"Daily", "UICanva/DailyLotteryPanel/AdRetry", [] {},
     [](AdGame& a) {
       a.g.Click("UICanva/DailyLotteryPanel/DailyLottery/Cards/Card0");
       a.g.Step(1.05f);
     },
     [] { return Menu::instence->adTimes; }, 1},
    {"ShopAd0", "UICanva/Shop/Plane/Board/Content/Skin4/lock/adBtn", [] { progress::NewIn.Set(1); }, OpenShop,
     [] { return progress::Ad(4).Get(); }, 1},
    {"ShopAd1", "UICanva/Shop/Plane/Board/Content/Skin5/lock/adBtn", [] { progress::NewIn.Set(1); }, OpenShop,
     [] { return progress::Ad(5).Get(); }, 1},
    // Two watched before: this third one unlocks the skin.
    {"ShopAd2", "UICanva/Shop/Plane/Board/Content/Skin6/lock/adBtn",
     [] {
       progress::NewIn.Set(1);
       progress::Ad(6).Set(2);
     },
     OpenShop, [] { return progress::Skin(6).Get(0); }, 1},
    {"Bubble", "WinUI/Expand/GameButton/BubbleTool/adBtn", [] { progress::NewIn.Set(1); },
     [](AdGame& a) {
       a.Level(2);
       a.g.Click("WinUI/Expand/GameButton/BubbleTool");  // no stock: the offer pops up
       a.g.Step(1.1f);
     },
     [] { return GameManager::instence && GameManager::instence->isBubble ? 1 : 0; }, 1},
    {"Skip", "WinUI/Expand/SkipPanel/Board/SkipBtn", [] { progress::NewIn.Set(1); },
     [](AdGame& a) {
       a.Level(2);
       a.g.Click("WinUI/Expand/GameButton/Skip");
       a.g.Step(0.6f);
     },
     [] { return progress::NowLevel.Get(); }, 1},
    {"BuildGetStar", "Canvas/All/Hiden/AdGetStar", [] { progress::NewIn.Set(1); }, ToFarm,
     [] { return progress::AllStar.Get(); }, 3, true},
    // A feeding running for ten minutes; the advertisement ends it.
    {"BuildTool", "Canvas/All/Hiden/Time/Feed/adSpeedUp",
     [] {
       progress::NewIn.Set(1);
       progress::IsFeed.Set(1);
       progress::BuildTime.Set(DateTime::Now().AddSeconds(-600));
     },
     ToFarm, [] { return 1 - progress::IsFeed.Get(); }, 1, true},
    // One star is not enough to pay: the advertisement feeds instead.
    {"BuildFeed", "Canvas/All/Hiden/FeedPrice/AD",
     [] {
       progress::NewIn.Set(1);
       progress::AllStar.Set(1);
     },
     [](AdGame& a) {
       ToFarm(a);
       a.g.Click("Canvas/All/Hiden/FeedBox/FeedBtn");
       a.g.Frames(1);
     },
     [] { return progress::IsFeed.Get(); }, 1, true},
};

class RewardedOffer : public ::testing::TestWithParam<TagCase> {};

TEST_P(RewardedOffer, WatchedToTheEndPaysOnceAndGreysTheButtonsUntilTheNextLoad) {
  const TagCase& c = GetParam();
  AdGame a(c.before);
  c.reach(a);
  // The farm's screens come with the farm; a build without them has no
  // button to press.
  if (c.farm && !a.g.Find(c.button)) GTEST_SKIP() << "this build's farm has no " << c.button;
  ASSERT_TRUE(a.g.Find(c.button)) << c.button;
  ASSERT_GE(a.UntilUsable(c.button), 0) << "a rewarded advertisement loads";
  int before = c.paid();
  ASSERT_GT(AdGame::Music(), 0);

  a.g.Click(c.button);
  ASSERT_TRUE(AdGame::Rewarded());
  EXPECT_EQ(a.ads().adTag, c.tag);
  EXPECT_EQ(AdGame::Music(), 0) << "music silenced while it shows";
  EXPECT_TRUE(AdGame::EffectsMuted());
  a.g.Step(1.5f);
  // Mid-countdown: nothing paid, and the button under it takes no press.
  EXPECT_EQ(c.paid(), before);
  EXPECT_FALSE(a.Interactable(c.button)) << "greyed by the poll once the shown one is spent";
  a.g.Click(c.button);
  EXPECT_TRUE(AdGame::Rewarded());

  a.g.Step(1.6f);
  EXPECT_FALSE(AdSdk::IsShowing());
  EXPECT_EQ(c.paid(), before + c.gain);
  EXPECT_EQ(a.g.LogCount("advertisement reward: " + std::string(c.tag)), 1);
  EXPECT_EQ(a.g.LogCount("reported its reward again"), 1) << "the second report pays nothing";
  EXPECT_EQ(AdGame::Music(), 0.5f) << "music back";
  EXPECT_FALSE(AdGame::EffectsMuted());
  // The next advertisement (asked for at the close) loads in 1 s; the
  // buttons wait for it. A skip has moved on to the next level's own buttons.
  if (std::string(c.tag) != "Skip") {
    EXPECT_FALSE(a.Interactable(c.button));
    float t = a.UntilUsable(c.button);
    EXPECT_GT(t, 0.5f);
    EXPECT_LE(t, 2.1f);
  }
  a.g.Step(3);
  EXPECT_EQ(c.paid(), before + c.gain) << "paid once, whatever comes after";
}

INSTANTIATE_TEST_SUITE_P(Tags, RewardedOffer, ::testing::ValuesIn(kTags),
                         [](const auto& i) { return std::string(i.param.tag); });

// Closed before the end: nothing paid, music back, by the close button or
// the back key.
TEST(RewardedOffer, ClosedEarlyPaysNothingAndRestoresTheMusic) {
  for (bool byKey : {false, true}) {
    SCOPED_TRACE(byKey ? "Escape" : "close button");
    AdGame a([] { progress::NewIn.Set(1); });
    ASSERT_GE(a.UntilUsable("Canvas/AdGetStar"), 0);
    int stars = progress::AllStar.Get();
    a.g.Click("Canvas/AdGetStar");
    ASSERT_TRUE(AdGame::Rewarded());
    a.g.Step(1);
    if (byKey)
      a.g.Key("Escape");
    else
      a.g.Click("HouseAds/HouseAdScreen/HouseAdClose");
    a.g.Frames(2);
    EXPECT_FALSE(AdSdk::IsShowing());
    EXPECT_EQ(AdGame::Music(), 0.5f);
    a.g.Step(4);
    EXPECT_EQ(progress::AllStar.Get(), stars);
    EXPECT_EQ(a.ads().rewardsPaid, 0);
    // The next one loads and plays out in full.
    ASSERT_GE(a.UntilUsable("Canvas/AdGetStar"), 0);
    a.g.Click("Canvas/AdGetStar");
    a.g.Step(3.2f);
    EXPECT_EQ(progress::AllStar.Get(), stars + 3);
  }
}

// A scene change while an advertisement shows takes its service away; the
// advertisement still ends, and the music comes back.
TEST(RewardedOffer, TheServiceGoneWhileItShowsStillGivesTheMusicBack) {
  AdGame a([] { progress::NewIn.Set(1); });
  ASSERT_GE(a.UntilUsable("Canvas/AdGetStar"), 0);
  a.g.Click("Canvas/AdGetStar");
  ASSERT_TRUE(AdGame::Rewarded());
  a.g.LoadScene("Menu");
  EXPECT_TRUE(AdGame::Rewarded());
  EXPECT_EQ(AdGame::Music(), 0);
  a.g.Step(3.2f);
  EXPECT_FALSE(AdSdk::IsShowing());
  EXPECT_EQ(AdGame::Music(), 0.5f);
}

// While a full-screen advertisement shows, the menu under it gets nothing.
TEST(RewardedOffer, TheGameUnderneathGetsNoInput) {
  AdGame a([] { progress::NewIn.Set(1); });
  ASSERT_GE(a.UntilUsable("Canvas/AdGetStar"), 0);
  a.g.Click("Canvas/AdGetStar");
  ASSERT_TRUE(AdGame::Rewarded());
  a.g.Click("Canvas/ShopButton");
  a.g.Key("Escape");  // a rewarded one: the back key ends it; nothing reaches the menu
  a.g.Step(0.6f);
  GameObject* shop = a.g.Find("UICanva/Shop/Plane");
  ASSERT_TRUE(shop);
  EXPECT_FALSE(shop->activeInHierarchy());
  EXPECT_FALSE(a.g.Find("UICanva/QuitPanel") && a.g.Find("UICanva/QuitPanel")->activeInHierarchy());
}

// At the first start of a scene with nothing loaded, every rewarded button is
// greyed with its spinner at once, and usable within 1 s of the load.
TEST(ReadinessPoll, GreyedAtOnceAndUsableWithinASecondOfTheLoad) {
  AdSettings slow = Quick();
  slow.loadDelay = 2.5;
  AdGame a([] { progress::NewIn.Set(1); }, slow);
  a.g.LoadScene("Menu");
  a.g.Frames(1);  // the menu's start
  AdManager& ads = a.ads();
  ASSERT_EQ(ads.allAdButton.size(), 5u);
  for (auto& b : ads.allAdButton) {
    SCOPED_TRACE(b->Path());
    EXPECT_FALSE(b->GetComponent<Button>()->interactable);
    EXPECT_TRUE(b->transform().Find("AdLoad")->gameObject().activeSelf());
  }
  double loadedAt = -1;
  for (int i = 0; i < 60 * 5 && ads.allAdButton[4]->GetComponent<Button>()->interactable == false; ++i) {
    if (loadedAt < 0 && ads.isLoadedNow) loadedAt = Time::timeAsDouble;
    a.g.Frames(1);
  }
  ASSERT_GE(loadedAt, 0);
  EXPECT_LE(Time::timeAsDouble - loadedAt, 1.0 + 1e-6);
  for (auto& b : ads.allAdButton) {
    SCOPED_TRACE(b->Path());
    EXPECT_TRUE(b->GetComponent<Button>()->interactable);
    EXPECT_FALSE(b->transform().Find("AdLoad")->gameObject().activeSelf());
  }
}

// The shop's buttons are its own list, not a copy made earlier.
TEST(ReadinessPoll, TheShopsButtonsAreTheShopsOwn) {
  AdGame a([] { progress::NewIn.Set(1); });
  Shop& shop = *Shop::instence;
  auto& list = a.ads().allAdButton;
  for (size_t k = 0; k < 3; ++k)
    EXPECT_EQ(std::count(list.begin(), list.end(), Ref<GameObject>(&shop.adCondition[k]->gameObject())), 1) << k;
}

// The interstitial comes at the level start after every third failure, over
// the level, with the music silenced; it closes after its countdown.
TEST(Interstitial, AfterFailuresThreeSixAndNineAtTheNextLevelStart) {
  AdGame a([] { progress::NewIn.Set(1); });
  a.Level(2);
  std::vector<int> shownAfter;
  for (int failure = 1; failure <= 9; ++failure) {
    a.g.Click("WinUI/Expand/GameButton/Retry");
    CanvaControl* old = CanvaControl::instence.get();
    for (int i = 0; i < 120 && CanvaControl::instence.get() == old; ++i) a.g.Frames(1);
    a.g.Step(1.2f);  // its interstitial loads in 1 s and shows at once
    if (!AdSdk::IsShowing()) continue;
    shownAfter.push_back(failure);
    EXPECT_EQ(AdSdk::Showing()->kind, AdKind::Interstitial);
    EXPECT_EQ(AdGame::Music(), 0);
    EXPECT_TRUE(a.g.LogContains("加载广告False"));
    // The level waits under it: the egg stays where the advertisement found it.
    GameObject* egg = GameObject::Find("Egg");
    ASSERT_NE(egg, nullptr);
    Vector3 eggAt = egg->transform().position();
    double stepsAt = Time::fixedTime;
    // The back key does nothing before the close button shows.
    a.g.Key("Escape");
    a.g.Frames(2);
    EXPECT_TRUE(AdSdk::IsShowing());
    a.g.Step(3);
    EXPECT_EQ(egg->transform().position(), eggAt);
    EXPECT_EQ(Time::fixedTime, stepsAt);
    a.g.Key("Escape");
    a.g.Frames(2);
    EXPECT_FALSE(AdSdk::IsShowing());
    EXPECT_EQ(AdGame::Music(), 0.5f);
    a.g.Step(0.5f);
    EXPECT_GT(Time::fixedTime, stepsAt + 0.4) << "the level goes on once it closes";
  }
  EXPECT_EQ(shownAfter, (std::vector<int>{3, 6, 9}));
}

// The farm's three offers reach its feeding clock (whose payments the farm
// itself checks).
TEST(RewardDispatch, TheFarmTagsReachTheFeedingClock) {
  for (const char* tag : {"BuildGetStar", "BuildTool", "BuildFeed"}) {
    for (bool farm : {true, false}) {
      SCOPED_TRACE(std::string(tag) + (farm ? " with" : " without") + " a farm");
      test::Game g;
      g.EmptyScene();
      if (farm) GameObject::Create("BuildChicken").AddComponent<BuildChicken>();
      GameObject::Create("AdManager").AddComponent<AdManager>();
      AdManager& ads = *AdManager::adInHere;
      ads.adTag = tag;
      ads.Reward();
      EXPECT_EQ(g.LogCount("nothing to reward for " + std::string(tag)), farm ? 0 : 1);
      EXPECT_EQ(g.LogCount("advertisement reward: " + std::string(tag)), 1);
    }
  }
}

TEST(RewardDispatch, AnUnknownTagPaysNothingAndWarnsOnce) {
  AdGame a([] { progress::NewIn.Set(1); });
  auto stars = progress::AllStar.Get();
  a.ads().adTag = "Nothing";
  a.ads().Reward();
  EXPECT_EQ(a.g.LogCount("no reward for the advertisement tag \"Nothing\""), 1);
  EXPECT_EQ(a.ads().rewardsPaid, 0);
  EXPECT_EQ(progress::AllStar.Get(), stars);
}

// Every request replaces the rewarded advertisement before it; watched ones
// and replaced ones are let go of, whatever the count of cycles.
TEST(RewardedLoads, ReplacedAdvertisementsAreReleased) {
  AdGame a([] { progress::NewIn.Set(1); });
  ASSERT_GE(a.UntilUsable("Canvas/AdGetStar"), 0);
  int live = AdSdk::LiveAdvertisements();
  EXPECT_EQ(live, 3) << "a banner, an interstitial and a rewarded advertisement";
  for (int i = 0; i < 4; ++i) {
    ASSERT_GE(a.UntilUsable("Canvas/AdGetStar"), 0);
    a.g.Click("Canvas/AdGetStar");
    a.g.Step(3.2f);
  }
  EXPECT_EQ(a.ads().rewardsPaid, 4);
  EXPECT_EQ(AdSdk::LiveAdvertisements(), live);
  // A scene change lets the old service's advertisements go.
  a.g.LoadScene("Menu");
  a.g.Frames(2);
  EXPECT_EQ(AdSdk::LiveAdvertisements(), live);
}

}  // namespace
