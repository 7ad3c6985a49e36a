// The offline advertising SDK, driven by the real engine headless: loads
// finish on the simulated clock, events raised on the SDK's thread reach
// their handlers on the main thread, showings end with or without a reward,
// settings come from config/ads.json, and a reboot leaves no thread behind.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/ad_sdk.h"
#include "platform/log.h"
#include "platform/ui.h"
#include "support/harness.h"

using namespace nest;
using nest::test::Game;

namespace {

AdSettings Quick() {
  AdSettings s;
  s.fillRate = 1;
  s.failureRate = 0;
  s.loadDelay = 1.0;
  s.rewardedSeconds = 3.0;
  s.interstitialSeconds = 2.0;
  return s;
}

// What a rewarded advertisement reported, in order, and on which thread.
struct Recorder {
  std::vector<std::string> events;
  std::vector<std::thread::id> threads;
  double loadedAt = -1;
  void Attach(RewardedAd& ad) {
    ad.OnAdLoaded = [this] { Note("loaded"), loadedAt = Time::timeAsDouble; };
    ad.OnAdFailedToLoad = [this](const AdError& e) { Note("failed: " + e.message); };
    ad.OnUserEarnedReward = [this](const AdReward&) { Note("reward"); };
    ad.OnAdClosed = [this] { Note("closed"); };
  }
  void Note(const std::string& e) {
    events.push_back(e);
    threads.push_back(std::this_thread::get_id());
  }
};

int ThreadsInProcess() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

TEST(AdSdk, LoadCompletesAfterTheDelayOnTheMainThread) {
  Game g(test::EngineFixture());
  g.EmptyScene();
  AdSdk::SetSettings(Quick());
  std::thread::id initThread;
  std::vector<std::thread::id> hopped;
  AdSdk::Initialize([&](const InitializationStatus&) {
    initThread = std::this_thread::get_id();
    AdSdk::RunOnMainThread([&] { hopped.push_back(std::this_thread::get_id()); });
  });
  RewardedAd ad(AdSdk::Settings().rewardedUnitId);
  Recorder r;
  r.Attach(ad);
  double start = Time::timeAsDouble;
  ad.LoadAd(AdRequest::Builder().Build());

  g.Frames(1);
  // The completion ran on the SDK's own thread; the hop lands on the main one.
  EXPECT_NE(initThread, std::thread::id{});
  EXPECT_NE(initThread, std::this_thread::get_id());
  ASSERT_EQ(hopped.size(), 1u);
  EXPECT_EQ(hopped[0], std::this_thread::get_id());

  g.Step(0.9f);
  EXPECT_TRUE(r.events.empty());
  EXPECT_FALSE(ad.IsLoaded());
  g.Step(0.2f);
  ASSERT_EQ(r.events, std::vector<std::string>{"loaded"});
  EXPECT_EQ(r.threads[0], std::this_thread::get_id());
  EXPECT_TRUE(ad.IsLoaded());
  // Delivered at the first frame at or after the due time, not later.
  EXPECT_GE(r.loadedAt, start + 1.0 - 1e-6);
  EXPECT_LT(r.loadedAt, start + 1.0 + 1.0 / 60 + 1e-6);
}

// A tool that forks its process turns the SDK off: no thread is started and
// nothing completes, so no event can arrive in a copy.
TEST(AdSdk, OffStartsNoThreadAndCompletesNothing) {
  Game g(test::EngineFixture());
  g.EmptyScene();
  AdSdk::SetSettings(Quick());
  AdSdk::SetMode(AdMode::Off);
  int threads = ThreadsInProcess();
  bool initialised = false;
  AdSdk::Initialize([&](const InitializationStatus&) { initialised = true; });
  RewardedAd ad(AdSdk::Settings().rewardedUnitId);
  Recorder r;
  r.Attach(ad);
  ad.LoadAd(AdRequest::Builder().Build());
  g.Step(5);
  EXPECT_FALSE(initialised);
  EXPECT_TRUE(r.events.empty());
  EXPECT_FALSE(ad.IsLoaded());
  EXPECT_EQ(ThreadsInProcess(), threads);
}

struct OutcomeCase {
  const char* name;
  AdMode mode;
  double fillRate, failureRate;
  bool knownUnit;
  float wait;            // seconds stepped after the load (the delay is 1 s)
  const char* expected;  // "" for nothing reported
};

const OutcomeCase kOutcomes[] = {
    {"fills", AdMode::Normal, 1, 0, true, 1.1f, "loaded"},
    {"fill rate 0", AdMode::Normal, 0, 0, true, 1.1f, "failed: no fill"},
    {"failure rate 1", AdMode::Normal, 1, 1, true, 1.1f, "failed: network error"},
    {"unknown unit", AdMode::Normal, 1, 0, false, 1.1f, "failed: unknown ad unit"},
    {"ready fills at once", AdMode::Ready, 0, 1, true, 1.f / 60, "loaded"},
    {"none never completes", AdMode::None, 1, 0, true, 30, ""},
    {"fail fails after the delay", AdMode::Fail, 1, 0, true, 1.1f, "failed: network error"},
};

TEST(AdSdk, LoadOutcomesByRatesAndMode) {
  for (const OutcomeCase& c : kOutcomes) {
    SCOPED_TRACE(c.name);
    Game g(test::EngineFixture());
    g.EmptyScene();
    AdSettings s = Quick();
    s.fillRate = c.fillRate;
    s.failureRate = c.failureRate;
    AdSdk::SetSettings(s);
    AdSdk::SetMode(c.mode);
    RewardedAd ad(c.knownUnit ? s.rewardedUnitId : "someone-elses-unit");
    Recorder r;
    r.Attach(ad);
    ad.LoadAd(AdRequest::Builder().Build());
    if (c.mode != AdMode::Ready) {
      g.Step(0.5f);
      EXPECT_TRUE(r.events.empty());
    }
    g.Step(c.wait);
    std::vector<std::string> expected;
    if (*c.expected) expected.push_back(c.expected);
    EXPECT_EQ(r.events, expected);
    EXPECT_EQ(ad.IsLoaded(), std::string(c.expected) == "loaded");
  }
  // Modes by their option text.
  AdMode m = AdMode::Normal;
  EXPECT_TRUE(ParseAdMode("ready", m) && m == AdMode::Ready);
  EXPECT_TRUE(ParseAdMode("none", m) && m == AdMode::None);
  EXPECT_TRUE(ParseAdMode("fail", m) && m == AdMode::Fail);
  EXPECT_FALSE(ParseAdMode("Ready", m));
}

TEST(AdSdk, PartialFillIsTheSameEveryRun) {
  auto run = [] {
    Game g(test::EngineFixture());
    g.EmptyScene();
    AdSettings s = Quick();
    s.fillRate = 0.5;
    AdSdk::SetSettings(s);
    std::string outcomes;
    for (int i = 0; i < 12; ++i) {
      RewardedAd ad(s.rewardedUnitId);
      ad.OnAdLoaded = [&] { outcomes += 'L'; };
      ad.OnAdFailedToLoad = [&](const AdError&) { outcomes += 'F'; };
      ad.LoadAd(AdRequest::Builder().Build());
      g.Step(1.1f);
    }
    return outcomes;
  };
  std::string first = run();
  EXPECT_EQ(first, run());
  EXPECT_NE(first.find('L'), std::string::npos);
  EXPECT_NE(first.find('F'), std::string::npos);
}

struct ShowFixture {
  Game g{test::EngineFixture()};
  std::unique_ptr<RewardedAd> ad;
  Recorder r;
  std::vector<bool> showing;  // the listener's calls
  explicit ShowFixture(AdSettings s = Quick()) {
    g.EmptyScene();
    AdSdk::SetSettings(s);
    AdSdk::SetShowingListener([this](bool on) { showing.push_back(on); });
    ad = std::make_unique<RewardedAd>(s.rewardedUnitId);
    r.Attach(*ad);
    ad->LoadAd(AdRequest::Builder().Build());
    g.Step(1.1f);
    r.events.clear();
  }
};

TEST(AdSdk, RewardedShowPaysThenClosesOnceAfterItsDuration) {
  ShowFixture f;
  ASSERT_TRUE(f.ad->IsLoaded());
  f.ad->Show();
  EXPECT_TRUE(AdSdk::IsShowing());
  EXPECT_FALSE(f.ad->IsLoaded());  // used up by showing
  ASSERT_NE(AdSdk::Showing(), nullptr);
  EXPECT_EQ(AdSdk::Showing()->kind, AdKind::Rewarded);
  f.ad->Show();  // a second show while it is on screen does nothing
  f.g.Step(2.9f);
  EXPECT_TRUE(f.r.events.empty());
  EXPECT_NEAR(AdSdk::Showing()->Remaining(Time::timeAsDouble), 0.1, 0.02);
  f.g.Step(0.2f);
  EXPECT_EQ(f.r.events, (std::vector<std::string>{"reward", "closed"}));
  for (auto id : f.r.threads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_FALSE(AdSdk::IsShowing());
  EXPECT_EQ(f.showing, (std::vector<bool>{true, false}));
  f.g.Step(5);
  EXPECT_EQ(f.r.events.size(), 2u);
  // Not loaded again: showing it now does nothing.
  f.ad->Show();
  EXPECT_FALSE(AdSdk::IsShowing());
}

TEST(AdSdk, ClosedEarlyClosesWithoutReward) {
  ShowFixture f;
  f.ad->Show();
  f.g.Step(1);
  AdSdk::CloseShowing();
  AdSdk::CloseShowing();  // a second press is the same close
  f.g.Frames(1);
  EXPECT_EQ(f.r.events, std::vector<std::string>{"closed"});
  EXPECT_FALSE(AdSdk::IsShowing());
  f.g.Step(5);  // past the time it would have ended
  EXPECT_EQ(f.r.events, std::vector<std::string>{"closed"});
}

// Some SDKs report a reward twice; and the service replaces the advertisement
// from inside its reward handler, which must not lose the closed event.
TEST(AdSdk, RepeatedRewardAndAnAdvertisementDroppedWhileShowing) {
  AdSettings s = Quick();
  s.repeatReward = true;
  ShowFixture f(s);
  f.ad->OnUserEarnedReward = [&](const AdReward&) {
    f.r.Note("reward");
    f.ad = std::make_unique<RewardedAd>(s.rewardedUnitId);  // drops the showing one
  };
  f.ad->Show();
  f.g.Step(3.1f);
  EXPECT_EQ(f.r.events, (std::vector<std::string>{"reward", "reward", "closed"}));
  EXPECT_FALSE(AdSdk::IsShowing());
}

TEST(AdSdk, InterstitialAndBanner) {
  Game g(test::EngineFixture());
  g.EmptyScene();
  AdSdk::SetSettings(Quick());
  auto inter = std::make_unique<InterstitialAd>(AdSdk::Settings().interstitialUnitId);
  int closed = 0;
  inter->OnAdClosed = [&] {
    ++closed;
    inter->Destroy();  // the service destroys it from its own closed handler
  };
  BannerView banner(AdSdk::Settings().bannerUnitId, AdSize::SmartBanner, AdPosition::Bottom);
  inter->LoadAd(AdRequest::Builder().Build());
  banner.LoadAd(AdRequest::Builder().Build());
  banner.Hide();
  g.Step(1.1f);
  EXPECT_TRUE(inter->IsLoaded());
  EXPECT_TRUE(banner.IsLoaded());
  EXPECT_FALSE(banner.IsVisible());
  banner.Show();
  EXPECT_TRUE(banner.IsVisible());

  inter->Show();
  g.Step(1.9f);
  EXPECT_EQ(closed, 0);
  g.Step(0.2f);
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(inter->IsLoaded());
  inter->Show();  // destroyed: nothing
  EXPECT_FALSE(AdSdk::IsShowing());

  banner.Destroy();
  EXPECT_FALSE(banner.IsVisible());
  banner.LoadAd(AdRequest::Builder().Build());
  g.Step(1.1f);
  EXPECT_FALSE(banner.IsLoaded());
}

struct SettingsCase {
  const char* name;
  const char* file;  // null: no file
  int warnings;
  double fillRate, loadDelay, failureRate;
  const char* rewardedUnitId;
};

const SettingsCase kSettings[] = {
    {"read", R"({"fillRate": 0.25, "loadDelaySeconds": 4, "rewardedUnitId": "r1"})", 0, 0.25, 4, 0, "r1"},
    {"missing", nullptr, 1, 1.0, 1.5, 0, "house-rewarded"},
    {"malformed", R"({"fillRate": 0.25,)", 1, 1.0, 1.5, 0, "house-rewarded"},
    {"not an object", R"([1, 2])", 1, 1.0, 1.5, 0, "house-rewarded"},
    {"bad values", R"({"fillRate": 7, "loadDelaySeconds": "soon", "failureRate": 0.5})", 1, 1.0, 1.5, 0.5,
     "house-rewarded"},
};

TEST(AdSdk, SettingsFromTheConfigFolder) {
  namespace fs = std::filesystem;
  for (const SettingsCase& c : kSettings) {
    SCOPED_TRACE(c.name);
    std::string root = test::MakeTempDir("nest-ads");
    fs::copy(NEST_TEST_DIR "/fixtures/engine", root, fs::copy_options::recursive);
    if (c.file) test::WriteBytes(root + "/config/ads.json", c.file);
    test::GameOptions o;
    o.assetRoot = root;
    {
      Game g(o);
      Debug::ClearLines();
      AdSdk::Initialize([](const InitializationStatus&) {});
      EXPECT_EQ(g.LogCount("config/ads.json"), c.warnings);
      EXPECT_EQ(AdSdk::Settings().fillRate, c.fillRate);
      EXPECT_EQ(AdSdk::Settings().loadDelay, c.loadDelay);
      EXPECT_EQ(AdSdk::Settings().failureRate, c.failureRate);
      EXPECT_EQ(AdSdk::Settings().rewardedUnitId, c.rewardedUnitId);
    }
    test::RemoveTree(root);
  }
  // The game's own settings file is well formed.
  Game g;
  Debug::ClearLines();
  AdSdk::Initialize([](const InitializationStatus&) {});
  EXPECT_EQ(g.LogCount("config/ads.json"), 0);
}

TEST(AdSdk, RebootJoinsTheThreadAndDropsWhatWasPending) {
  int before = ThreadsInProcess();
  int late = 0;
  {
    Game g(test::EngineFixture());
    g.EmptyScene();
    AdSdk::SetSettings(Quick());
    AdSdk::Initialize([](const InitializationStatus&) {});
    static std::unique_ptr<RewardedAd> survivor;  // outlives the run on purpose
    survivor = std::make_unique<RewardedAd>(AdSdk::Settings().rewardedUnitId);
    survivor->OnAdLoaded = [&] { ++late; };
    survivor->LoadAd(AdRequest::Builder().Build());
    AdSdk::RunOnMainThread([&] { ++late; });
    EXPECT_EQ(ThreadsInProcess(), before + 1);
    Engine::Get().Shutdown();
    EXPECT_EQ(ThreadsInProcess(), before);
    Engine::Get().Boot({});
    EXPECT_FALSE(AdSdk::Initialized());
    g.EmptyScene();
    g.Step(2);
    EXPECT_EQ(late, 0);
    EXPECT_FALSE(survivor->IsLoaded());
    // A new run starts its own thread.
    AdSdk::Initialize([](const InitializationStatus&) {});
    EXPECT_EQ(ThreadsInProcess(), before + 1);
    survivor.reset();
  }
  EXPECT_EQ(ThreadsInProcess(), before);
}

// The house advertisements on screen: the full-screen one's countdown and
// close button by kind, the close taking effect only once it shows, and the
// banner strip following the banner (hidden under a full-screen one).
struct HouseCase {
  const char* name;
  AdKind kind;
  float closableAfter;  // seconds
};
class HouseAds : public ::testing::TestWithParam<HouseCase> {};

TEST_P(HouseAds, CountdownAndCloseButton) {
  const HouseCase& c = GetParam();
  Game g;
  g.EmptyScene();
  AdSettings s = Quick();
  s.interstitialSeconds = 5;
  s.rewardedSeconds = 5;
  s.interstitialCloseAfter = 3;
  AdSdk::SetSettings(s);
  BannerView banner(s.bannerUnitId, AdSize::SmartBanner, AdPosition::Bottom);
  banner.LoadAd(AdRequest::Builder().Build());
  InterstitialAd inter(s.interstitialUnitId);
  RewardedAd rewarded(s.rewardedUnitId);
  Recorder r;
  r.Attach(rewarded);
  inter.LoadAd(AdRequest::Builder().Build());
  rewarded.LoadAd(AdRequest::Builder().Build());
  g.Step(1.1f);
  auto shown = [&](const std::string& path) {
    GameObject* o = g.Find("HouseAds/" + path);
    return o && o->activeInHierarchy();
  };
  auto text = [&](const std::string& path) { return g.Find("HouseAds/" + path)->GetComponent<Text>()->text; };
  EXPECT_TRUE(shown("HouseAdBanner"));
  EXPECT_FALSE(shown("HouseAdScreen"));

  if (c.kind == AdKind::Interstitial)
    inter.Show();
  else
    rewarded.Show();
  g.Frames(1);
  EXPECT_TRUE(shown("HouseAdScreen"));
  EXPECT_FALSE(shown("HouseAdBanner"));
  EXPECT_EQ(text("HouseAdScreen/HouseAdCountdown/HouseAdCountdownText"), c.kind == AdKind::Rewarded ? "5" : "3");
  EXPECT_EQ(shown("HouseAdScreen/HouseAdClose"), c.closableAfter == 0);
  EXPECT_EQ(shown("HouseAdScreen/HouseAdCard/HouseAdBar"), c.kind == AdKind::Rewarded);
  // The back key before the close button shows changes nothing.
  if (c.closableAfter > 0) {
    g.Key("Escape");
    g.Frames(2);
    EXPECT_TRUE(AdSdk::IsShowing());
    g.Step(c.closableAfter);
    EXPECT_TRUE(shown("HouseAdScreen/HouseAdClose"));
    EXPECT_FALSE(shown("HouseAdScreen/HouseAdCountdown"));
  } else {
    g.Step(2);
    EXPECT_EQ(text("HouseAdScreen/HouseAdCountdown/HouseAdCountdownText"), "3");
    EXPECT_NEAR(
        g.Find("HouseAds/HouseAdScreen/HouseAdCard/HouseAdBar/HouseAdBarFill")->GetComponent<Image>()->fillAmount, 0.4f,
        0.01f);
  }
  g.Click("HouseAds/HouseAdScreen/HouseAdClose");
  g.Frames(1);
  EXPECT_FALSE(AdSdk::IsShowing());
  EXPECT_FALSE(shown("HouseAdScreen"));
  EXPECT_TRUE(shown("HouseAdBanner"));
  EXPECT_EQ(std::count(r.events.begin(), r.events.end(), "reward"), 0) << "closed early";
  banner.Hide();
  g.Frames(1);
  EXPECT_FALSE(shown("HouseAdBanner"));
}

INSTANTIATE_TEST_SUITE_P(Kinds, HouseAds,
                         ::testing::Values(HouseCase{"Interstitial", AdKind::Interstitial, 3},
                                           HouseCase{"Rewarded", AdKind::Rewarded, 0}),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
