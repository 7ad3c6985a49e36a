// Tall screens, the rewarded buttons while no advertisement is ready, the
// banner, the level's rewards and the rewarded loads' retries.
#include <gtest/gtest.h>

#include "ads/ad_manager.h"
#include "level/level_support.h"
#include "platform/camera.h"
#include "platform/input.h"
#include "platform/ui.h"

using namespace nest;
using namespace nest::test;

struct ScreenCase {
  int w, h;
  float ratio;
  float cameraSize;
  float chickenY;
  float match;
};
class AdaptUI : public ::testing::TestWithParam<ScreenCase> {};

TEST_P(AdaptUI, TallScreensGetTheBiggerStage) {
  const ScreenCase& c = GetParam();
  LevelScene s(2, [&] {
    Screen::width = c.w;
    Screen::height = c.h;
  });
  EXPECT_FLOAT_EQ(s.cc()->aspectRatio, c.ratio);
  EXPECT_FLOAT_EQ(Camera::main()->orthographicSize, c.cameraSize);
  s.g.Frames(1);
  EXPECT_NEAR(s.gm()->walkChicken->localPosition.y, c.chickenY, 1e-4f);
  EXPECT_FLOAT_EQ(s.cc()->GetComponent<CanvasScaler>()->matchWidthOrHeight, c.match);
  EXPECT_FLOAT_EQ(s.g.Find("WinUI")->GetComponent<CanvasScaler>()->matchWidthOrHeight, c.match);
}

INSTANTIATE_TEST_SUITE_P(Screens, AdaptUI,
                         ::testing::Values(ScreenCase{1080, 2340, 2.17f, 6, -5.9f, 1},
                                           ScreenCase{1080, 2160, 2.0f, 5, -4.35f, 0},
                                           ScreenCase{540, 960, 1.78f, 5, -4.35f, 0}),
                         [](const auto& i) { return std::to_string(i.param.w) + "x" + std::to_string(i.param.h); });

TEST(RewardedButtons, GreyedWithATurningSpinnerWhileNoAdIsReady) {
  LevelScene s(2, [] { AdSdk::SetMode(AdMode::None); });
  std::vector<GameObject*> buttons{s.W("Expand/GameButton/BubbleTool/adBtn"), s.W("Expand/SkipPanel/Board/SkipBtn")};
  ASSERT_EQ(AdManager::adInHere->allAdButton.size(), 2u);
  for (GameObject* b : buttons) {
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->GetComponent<Button>()->interactable) << b->name;
    EXPECT_TRUE(b->transform().Find("AdLoad")->gameObject().activeSelf()) << b->name;
  }
  // Open the skip dialog: its spinner turns 2 degrees a frame.
  s.cc()->SkipPanel(true);
  s.g.Frames(1);
  Transform& spin = *buttons[1]->transform().Find("AdLoad");
  float z0 = spin.localEulerAngles().z;
  s.g.Frames(15);
  EXPECT_NEAR(spin.localEulerAngles().z - z0, 30, 0.5f);
  // Pressing it asks for an advertisement that never comes: nothing is paid.
  int now = progress::NowLevel.Get();
  s.cc()->AdBtn("Skip");
  s.g.Step(1.f);
  EXPECT_EQ(progress::NowLevel.Get(), now);
  EXPECT_FALSE(buttons[1]->GetComponent<Button>()->interactable);
}

TEST(Banner, HiddenAtTheLevelStartAndShownAtVictory) {
  LevelScene s(2, [] { AdSdk::SetMode(AdMode::Ready); });
  // Both banners (the one made at the start and the one made again once the
  // SDK is ready) have loaded by now, and stay hidden.
  s.g.Step(0.5f);
  AdManager* ads = AdManager::adInHere.get();
  ASSERT_TRUE(ads->bannerView);
  EXPECT_TRUE(ads->bannerView->IsLoaded());
  EXPECT_FALSE(AdSdk::BannerVisible());
  s.cc()->VicShow();
  EXPECT_TRUE(AdSdk::BannerVisible());
  s.g.Frames(1);
  GameObject* strip = s.g.Find("HouseAds/HouseAdBanner");
  ASSERT_TRUE(strip);
  EXPECT_TRUE(strip->activeInHierarchy());
}

TEST(RewardedButtons, TheDispatchPaysTheLevelTagsOnly) {
  LevelScene s(2);
  AdManager* ads = AdManager::adInHere.get();
  ads->adTag = "Bubble";
  ads->Reward();
  EXPECT_TRUE(s.gm()->isBubble);
  ads->adTag = "Nothing";
  ads->Reward();  // an unknown tag pays nothing
  ads->adTag = "Skip";
  ads->Reward();
  EXPECT_EQ(progress::Level(2).Get(), "win");
  EXPECT_EQ(progress::NowLevel.Get(), 3);
}

TEST(RewardedLoads, RetriedAtMostThreeTimesThenTheRetryStops) {
  // Every load fails 1 s after it is asked for.
  LevelScene s(2, [] {
    AdSettings quick;
    quick.loadDelay = 1;
    AdSdk::SetSettings(quick);
    AdSdk::SetMode(AdMode::Fail);
  });
  AdManager* ads = AdManager::adInHere.get();
  s.g.Step(3.9f);
  EXPECT_EQ(ads->num, 0);
  s.g.Step(0.2f);
  EXPECT_EQ(ads->num, 1) << "the first retry 3 s after the failed load";
  s.g.Step(8.f);
  EXPECT_EQ(ads->num, 3);
  s.g.Step(4.f);
  EXPECT_FALSE(ads->IsInvoking("FailedRewardRequest"));
  s.g.Step(10.f);
  EXPECT_EQ(ads->num, 3);
  EXPECT_EQ(ads->rewardedRequests, 4) << "the first request and three retries";
}
