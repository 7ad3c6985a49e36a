// The advertisement front and service. This build has no advertising SDK:
// no advertisement ever loads, so rewarded buttons stay greyed with their
// spinner, and banner and interstitial calls do nothing.
#pragma once
#include <string>
#include <vector>

#include "platform/coroutine.h"

namespace nest {

// Stands in for the SDK's advertisement objects: none ever loads.
struct AdSlot {
  std::string unitId;
  bool loaded = false;
  bool shown = false;
};

class AdManager : public Behaviour {
 public:
  // The service created last.
  static Ref<AdManager> adInHere;

  std::string bannerUnitId = "banner";
  std::string interstitialUnitId = "interstitial";
  std::string rewardedUnitId = "rewarded";

  bool hasBanner = false;
  AdSlot bannerView;
  bool hasInterstitial = false;
  AdSlot interstitialAd;
  AdSlot rewardedAd;
  std::string adTag;
  std::vector<Ref<GameObject>> allAdButton;
  bool isLoadedNow = false;
  int num = 0;

  void Awake() override;
  void Init();
  void RequestBanner();
  void RequestAndLoadInterstitialAd();
  void RequestAndLoadRewardedAd();
  void FailedRewardRequest();
  void AllAdButton();
  Coroutine RewardIsLoad();
  void HasAd();
  void LoadAd();
  void ShowBanner();
  void HideBanner();
  void ShowRewardedAd();
  void ShowInterstitialAd();
  bool IsAllRewardLoaded() const { return rewardedAd.loaded; }
  void HandleShowResult();
  void HandleRewardedAdClosed();
  void DestroyInterstitialAd();
  void Reward();
};

class Middleware : public Behaviour {
 public:
  static Ref<Middleware> adInhere;
  void Awake() override;
  void ShowRewardAd(const std::string& rewardAdType);
  void ShowInterstitialAd();
};

// The spinner on a rewarded button while no advertisement is ready.
class AdLoad : public Behaviour {
 public:
  void Update() override;
};

}  // namespace nest
