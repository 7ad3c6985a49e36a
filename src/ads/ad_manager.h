// The advertisement front and service, on the advertising SDK. Every
// rewarded offer goes one way: a button hands its tag to the front, the
// service shows a rewarded advertisement and, when the SDK reports the
// reward earned, pays the screen that asked (the reward dispatch). The SDK's
// events reach the service on the main thread only.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/ad_sdk.h"
#include "platform/coroutine.h"

namespace nest {

enum class ADType { Type0 = 0, Type1 = 1, Type2 = 2, Type3 = 3 };

class AdManager : public Behaviour {
 public:
  // The service created last.
  static Ref<AdManager> adInHere;

  AdManager() = default;
  // A copy is a new service: it makes its own advertisements when it wakes.
  AdManager(const AdManager& o) : Behaviour(o) {}

  std::unique_ptr<BannerView> bannerView;
  // A banner has been made (bannerView is set): for screens that act on it.
  bool hasBanner = false;
  std::unique_ptr<InterstitialAd> interstitialAd;
  // Requested last; each request replaces (and so releases) the one before.
  std::unique_ptr<RewardedAd> rewardedAd;
  std::string adTag;
  std::vector<Ref<GameObject>> allAdButton;
  bool isLoadedNow = false;
  int num = 0;

  // What the service did, for checks: rewarded loads asked for (the first
  // included), and rewards paid.
  int rewardedRequests = 0;
  int rewardsPaid = 0;

  void Awake() override;
  void OnDestroy() override;
  void Init();
  void RequestBanner();
  void RequestAndLoadInterstitialAd();
  void RequestAndLoadRewardedAd();
  void HandleInitCompleteAction(const InitializationStatus& initstatus);
  void FailedRewardRequest();
  void AllAdButton();
  Coroutine RewardIsLoad();
  void HasAd();
  void LoadAd();
  void ShowBanner();
  void HideBanner();
  void ShowRewardedAd();
  void ShowInterstitialAd();
  bool IsAllRewardLoaded() const { return rewardedAd && rewardedAd->IsLoaded(); }
  void HandleShowResult();
  void HandleRewardedAdClosed();
  void DestroyInterstitialAd();
  void Reward();

  // Silences sound and music while an advertisement shows; Restore applies
  // the switches again.
  static void Silence();
  static void Restore();

 private:
  // The banner's wanted visibility, kept for a banner that replaces it.
  bool bannerWanted_ = true;
  // An interstitial asked for before it loaded shows when it does.
  bool interstitialDue_ = false;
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

// Fixes the frame rate and holds the choice of advertising network; lives
// for the whole run.
class JudgeServerConnect : public Behaviour {
 public:
  static Ref<JudgeServerConnect> instance;
  ADType useADType = ADType::Type0;
  void Awake() override;
  void DefaultAdSetting();
};

}  // namespace nest
