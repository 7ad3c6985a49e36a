/*
 * Loads and shows the banner, interstitial and rewarded advertisements and pays out rewards.
 * Middleware stores the asking screen's tag in adTag and asks the service to show; when the SDK
 * reports the reward, the service restores sound, requests the next advertisement and dispatches
 * on that tag. SDK handlers hold a Ref and resolve it when they fire, because an advertisement can
 * outlast its service. isLoadedNow links loading to the screen: a load sets it, showing clears it,
 * and a polling coroutine copies it to the buttons.
 */
#include "ads/ad_manager.h"

#include <algorithm>
#include <iterator>

#include "farm/build_chicken.h"
#include "level/level_owner.h"
#include "menu/bgm_manager.h"
#include "menu/menu.h"
#include "menu/sound_manager.h"
#include "platform/boot_state.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/scene.h"
#include "platform/ui.h"
#include "shop/shop.h"

namespace nest {

Ref<AdManager> AdManager::adInHere;
Ref<Middleware> Middleware::adInhere;
Ref<JudgeServerConnect> JudgeServerConnect::instance;
NEST_BOOT_RESET(AdManager::adInHere = {}; Middleware::adInhere = {}; JudgeServerConnect::instance = {});

namespace {
const AdRequest kRequest = AdRequest::Builder().Build();
}  // namespace

// Overwrites any earlier reference, so Middleware reaches the service that woke last.
void AdManager::Awake() {
  adInHere = Ref<AdManager>(this);
  Init();
}

// The advertisements go with the service; one still showing closes through
// the SDK, and its handlers find the service gone.
void AdManager::OnDestroy() {
  if (bannerView) bannerView->Destroy();
  if (interstitialAd) interstitialAd->Destroy();
  bannerView.reset();
  // Cleared together with bannerView, since hasBanner must be true only while a banner exists.
  hasBanner = false;
  interstitialAd.reset();
  rewardedAd.reset();
}

void AdManager::Init() {
  // The completion runs on the SDK's thread: it may only hand work to the
  // main thread, never touch the service.
  Ref<AdManager> self(this);
  AdSdk::Initialize([self](const InitializationStatus&) {
    AdSdk::RunOnMainThread([self] {
      // The Ref is resolved here, on the main thread, so a service destroyed meanwhile gives null
      // and nothing runs. The SDK's status is not carried over; the handler ignores its argument.
      if (AdManager* m = self.get()) m->HandleInitCompleteAction(InitializationStatus{});
    });
  });
  // These requests do not wait for initialisation to complete. The banner is therefore asked for
  // twice: here, and again by HandleInitCompleteAction, which replaces the first.
  RequestAndLoadInterstitialAd();
  RequestAndLoadRewardedAd();
  RequestBanner();
}

void AdManager::HandleInitCompleteAction(const InitializationStatus&) {
  Ref<AdManager> self(this);
  AdSdk::RunOnMainThread([self] {
    if (AdManager* m = self.get()) m->RequestBanner();
  });
}

void AdManager::RequestBanner() {
  if (bannerView) bannerView->Destroy();
  bannerView = std::make_unique<BannerView>(AdSdk::Settings().bannerUnitId, AdSize::SmartBanner, AdPosition::Bottom);
  hasBanner = true;
  // A banner made again after the level hid the first stays hidden.
  if (!bannerWanted_) bannerView->Hide();
  bannerView->LoadAd(kRequest);
}

void AdManager::RequestAndLoadInterstitialAd() {
  if (interstitialAd) interstitialAd->Destroy();
  // A new request forgets a show still owed from the previous one.
  interstitialDue_ = false;
  interstitialAd = std::make_unique<InterstitialAd>(AdSdk::Settings().interstitialUnitId);
  Ref<AdManager> self(this);
  // Closing releases the interstitial without asking for another, so ShowInterstitialAd shows
  // nothing until RequestAndLoadInterstitialAd is called again. If the service is gone, the static
  // Restore still brings the sound back.
  interstitialAd->OnAdClosed = [self] {
    if (AdManager* m = self.get())
      m->DestroyInterstitialAd();
    else
      Restore();
  };
  interstitialAd->OnAdLoaded = [self] {
    AdManager* m = self.get();
    if (!m || !m->interstitialDue_) return;
    // Cleared before showing, so one early request leads to one show.
    m->interstitialDue_ = false;
    m->ShowInterstitialAd();
  };
  interstitialAd->OnAdFailedToLoad = [self](const AdError& e) {
    Debug::Log("interstitial load failed: " + e.message);
    if (AdManager* m = self.get()) m->interstitialDue_ = false;
  };
  interstitialAd->LoadAd(kRequest);
}

void AdManager::RequestAndLoadRewardedAd() {
  ++rewardedRequests;
  // The one before is released here: its pending load is cancelled, and if
  // it is showing it still closes (and pays) through its own handlers.
  rewardedAd = std::make_unique<RewardedAd>(AdSdk::Settings().rewardedUnitId);
  Ref<AdManager> self(this);
  // Some SDKs report a reward twice: one advertisement pays once.
  auto paid = std::make_shared<bool>(false);
  rewardedAd->OnAdLoaded = [self] {
    if (AdManager* m = self.get()) m->isLoadedNow = true;
  };
  // The flag is shared, so copies of this handler see the same value, and each request makes its
  // own. It is set before HandleShowResult, which replaces rewardedAd.
  rewardedAd->OnUserEarnedReward = [self, paid](const AdReward&) {
    if (*paid) {
      Debug::LogWarning("the advertisement reported its reward again; it was paid once");
      return;
    }
    *paid = true;
    if (AdManager* m = self.get()) m->HandleShowResult();
  };
  rewardedAd->OnAdClosed = [self] {
    if (AdManager* m = self.get())
      m->HandleRewardedAdClosed();
    else
      Restore();  // its service went with its scene: the sound still comes back
  };
  rewardedAd->OnAdFailedToLoad = [self](const AdError& e) {
    Debug::Log("rewarded load failed: " + e.message);
    AdManager* m = self.get();
    // The IsInvoking guard keeps a second failure from starting another timer while a retry is
    // already waiting.
    if (m && !m->IsInvoking("FailedRewardRequest")) m->InvokeRepeating("FailedRewardRequest", 3, 3);
  };
  rewardedAd->LoadAd(kRequest);
}

// At most three retries in the service's life, each 3 s after a failure.
void AdManager::FailedRewardRequest() {
  // num goes 0, 1, 2, 3 over the retries; a fourth failure still starts the timer, but this test
  // then stops it. An advertisement that loaded during the wait also makes the retry needless.
  if (isLoadedNow || num == 3) {
    CancelInvoke("FailedRewardRequest");
    return;
  }
  // Cancelled before the new request: the timer would otherwise repeat every 3 s, and the
  // IsInvoking guard would ignore a failure reported during the request itself.
  CancelInvoke("FailedRewardRequest");
  RequestAndLoadRewardedAd();
  ++num;
}

namespace {
GameObject* FindPath(Transform* root, const std::string& path) {
  if (!root) return nullptr;
  Transform* t = root->Find(path);
  return t ? &t->gameObject() : nullptr;
}
}  // namespace

// Collects the rewarded buttons of the active scene by its build index, then starts the polling.
// Other indexes leave the list as it is and start nothing. A missing button is only logged, so the
// rest are still collected.
void AdManager::AllAdButton() {
  int index = SceneManager::GetActiveScene().buildIndex;
  auto add = [this](GameObject* b, const std::string& what) {
    if (b)
      allAdButton.emplace_back(b);
    else
      Debug::LogWarning("AdManager: no rewarded button " + what);
  };
  auto addUnder = [&](const char* root, std::initializer_list<const char*> paths) {
    GameObject* r = GameObject::Find(root);
    for (const char* p : paths) add(r ? FindPath(&r->transform(), p) : nullptr, std::string(root) + "/" + p);
  };
  if (index == 3) {
    allAdButton.clear();
    addUnder("Canvas", {"All/Hiden/Time/Feed/adSpeedUp", "All/Hiden/FeedPrice/AD", "All/Hiden/AdGetStar"});
  } else if (index == 2) {
    allAdButton.clear();
    if (LevelOwner* level = LevelOwner::Current()) {
      add(FindPath(level->BubbleToolButton(), "adBtn"), "adBtn of the bubble tool");
      GameObject* w = level->WinScreen();
      add(w ? FindPath(&w->transform(), "Expand/SkipPanel/Board/SkipBtn") : nullptr, "Expand/SkipPanel/Board/SkipBtn");
    }
  } else if (index == 1) {
    allAdButton.clear();
    addUnder("UICanva", {"DailyLotteryPanel/AdRetry"});
    // The shop's own list, read where it is kept.
    GameObject* ui = GameObject::Find("UICanva");
    Transform* shopObj = ui ? ui->transform().Find("Shop") : nullptr;
    // The static shop is used only when there is no Shop transform under UICanva; a transform
    // without the component gives null, and three warnings follow.
    Shop* shop = shopObj ? shopObj->GetComponent<Shop>() : Shop::instence.get();
    for (size_t k = 0; k < 3; ++k)
      add(shop && k < shop->adCondition.size() && shop->adCondition[k] ? &shop->adCondition[k]->gameObject() : nullptr,
          "adCondition " + std::to_string(k) + " of the shop");
    addUnder("Canvas", {"AdGetStar"});
  } else {
    return;
  }
  StartCoroutine(RewardIsLoad(), "RewardIsLoad");
}

// Polls once a second without ending by itself, so a load or a show reaches the buttons about a
// second later at most.
Coroutine AdManager::RewardIsLoad() {
  for (;;) {
    if (isLoadedNow)
      HasAd();
    else
      LoadAd();
    co_await WaitForSeconds{1.f};
  }
}

namespace {
void SetReady(std::vector<Ref<GameObject>>& buttons, bool ready) {
  for (auto& r : buttons) {
    GameObject* b = r.get();
    // A button destroyed since it was collected resolves to null and is skipped.
    if (!b) continue;
    if (auto* btn = b->GetComponent<Button>()) btn->interactable = ready;
    if (Transform* s = b->transform().Find("AdLoad")) s->gameObject().SetActive(!ready);
  }
}
}  // namespace

void AdManager::HasAd() { SetReady(allAdButton, true); }
void AdManager::LoadAd() { SetReady(allAdButton, false); }

void AdManager::ShowBanner() {
  // Stored even when no banner exists, because RequestBanner reads it for the next one.
  bannerWanted_ = true;
  if (bannerView) bannerView->Show();
}
void AdManager::HideBanner() {
  bannerWanted_ = false;
  if (bannerView) bannerView->Hide();
}

void AdManager::Silence() {
  if (SoundManager* s = SoundManager::SoundInhere.get()) {
    s->StopSound();
    // Effects asked for while the advertisement shows stay silent too.
    if (AudioSource* src = s->_audioSource.get()) src->SetMute(true);
  }
  if (BGMManager* m = BGMManager::bgmManager.get()) m->BgmStop();
}

// Static, so handlers can call it after their service is gone. One rewarded show may run it twice,
// at the reward and at the close, so it must stay harmless to repeat.
void AdManager::Restore() {
  if (SoundManager* s = SoundManager::SoundInhere.get())
    if (AudioSource* src = s->_audioSource.get()) src->SetMute(false);
  if (BGMManager* m = BGMManager::bgmManager.get()) m->AudioManager();
}

void AdManager::ShowRewardedAd() {
  if (!rewardedAd || !rewardedAd->IsLoaded() || AdSdk::IsShowing()) return;
  // Cleared so the next poll disables the buttons until another advertisement has loaded.
  isLoadedNow = false;
  Silence();
  rewardedAd->Show();
}

void AdManager::ShowInterstitialAd() {
  bool loaded = interstitialAd && interstitialAd->IsLoaded();
  Debug::Log(std::string("加载广告") + (loaded ? "True" : "False"));
  if (!loaded) {
    // The service of a scene that just started has not had time to load
    // one: it shows as soon as it has.
    if (interstitialAd) interstitialDue_ = true;
    return;
  }
  // A request made while another advertisement is showing is dropped, not kept for later. Silence
  // must stay below this test: a refused show has no close event that would call Restore.
  if (AdSdk::IsShowing()) return;
  Silence();
  interstitialAd->Show();
}

void AdManager::HandleShowResult() {
  Restore();
  RequestAndLoadRewardedAd();
  // Paid last, so the sound is back and the next load is under way before the screen's own code,
  // such as SkipLevel, runs.
  Reward();
}

// Also the path of an advertisement closed before its reward was earned, so it pays nothing.
void AdManager::HandleRewardedAdClosed() {
  Restore();
  RequestAndLoadRewardedAd();
}

void AdManager::DestroyInterstitialAd() {
  Restore();
  if (interstitialAd) interstitialAd->Destroy();
  interstitialAd.reset();
}

namespace {
void ShopReward(size_t k) {
  Shop* shop = Shop::instence.get();
  if (!shop || k >= shop->adCondition.size() || !shop->adCondition[k]) {
    Debug::LogWarning("AdManager: no shop entry to reward for ShopAd" + std::to_string(k));
    return;
  }
  // The entry and the flag are set first, so the shop already holds both when UnlockSkin starts.
  shop->useBtn = shop->adCondition[k];
  shop->isAd = true;
  shop->UnlockSkin(1);
}

template <class T>
T* Target(const Ref<T>& r, const std::string& tag) {
  T* t = r.get();
  if (!t) Debug::LogWarning("AdManager: nothing to reward for " + tag + " in this scene");
  return t;
}
}  // namespace

void AdManager::Reward() {
  static const char* const kTags[] = {"GetStar", "Daily", "ShopAd0",      "ShopAd1",   "ShopAd2",
                                      "Bubble",  "Skip",  "BuildGetStar", "BuildTool", "BuildFeed"};
  // Unknown tags stop here and are not counted. A new tag needs an entry in kTags as well as a
  // branch below.
  if (std::find(std::begin(kTags), std::end(kTags), adTag) == std::end(kTags)) {
    Debug::LogWarning("AdManager: no reward for the advertisement tag \"" + adTag + "\"");
    return;
  }
  // Counts accepted tags before the target is looked up, so it also rises when the scene has
  // nothing to reward.
  ++rewardsPaid;
  Debug::Log("advertisement reward: " + adTag);
  if (adTag == "GetStar") {
    if (Menu* m = Target(Menu::instence, adTag)) m->AdGetStar();
  } else if (adTag == "Daily") {
    if (Menu* m = Target(Menu::instence, adTag)) m->ReceiveOrAdAgain(true);
  } else if (adTag == "ShopAd0" || adTag == "ShopAd1" || adTag == "ShopAd2") {
    // The last character is the index into adCondition: "ShopAd2" gives '2' - '0' = 2. This works
    // for a single digit only.
    ShopReward(size_t(adTag.back() - '0'));
  } else if (adTag == "Bubble" || adTag == "Skip") {
    LevelOwner* level = LevelOwner::Current();
    if (!level)
      Debug::LogWarning("AdManager: nothing to reward for " + adTag + " in this scene");
    else if (adTag == "Bubble")
      level->AdGetBubble();
    else
      level->SkipLevel();
  } else if (adTag == "BuildGetStar") {
    if (BuildChicken* b = Target(BuildChicken::instence, adTag)) b->AdGetStar();
  } else if (adTag == "BuildTool") {
    if (BuildChicken* b = Target(BuildChicken::instence, adTag)) b->AdGetTime();
  } else if (adTag == "BuildFeed") {
    if (BuildChicken* b = Target(BuildChicken::instence, adTag)) b->FeedOnClick(true);
  }
}

void Middleware::Awake() { adInhere = Ref<Middleware>(this); }

void Middleware::ShowRewardAd(const std::string& rewardAdType) {
  if (AdManager* m = AdManager::adInHere.get()) {
    // Set before showing, because Reward reads the tag only when the SDK reports the reward.
    m->adTag = rewardAdType;
    m->ShowRewardedAd();
  } else {
    Debug::LogWarning("Middleware: no advertisement service for " + rewardAdType);
  }
  Debug::Log("激励广告请求: " + rewardAdType);
}

void Middleware::ShowInterstitialAd() {
  if (AdManager* m = AdManager::adInHere.get()) m->ShowInterstitialAd();
  Debug::Log("插屏广告请求");
}

// The step is per call and not scaled by time: 60 updates a second turn it by 120.
void AdLoad::Update() { transform().Rotate({0, 0, 2}); }

void JudgeServerConnect::Awake() {
  // The first one to wake keeps the reference, unlike AdManager; later ones still set the frame
  // rate.
  if (!instance) instance = Ref<JudgeServerConnect>(this);
  Engine::Get().targetFrameRate = 60;
  // Only an object without a parent is kept across scene loads.
  if (!gameObject().parentObject()) DontDestroyOnLoad(gameObject());
  DefaultAdSetting();
}

void JudgeServerConnect::DefaultAdSetting() { useADType = ADType::Type0; }

NEST_COMPONENT(AdManager, Behaviour) {
  // The same string is passed to InvokeRepeating, IsInvoking and CancelInvoke, so rename them
  // together.
  t.Op("FailedRewardRequest", &AdManager::FailedRewardRequest);
  t.Op("AllAdButton", &AdManager::AllAdButton);
  t.Op("ShowBanner", &AdManager::ShowBanner);
  t.Op("HideBanner", &AdManager::HideBanner);
}
NEST_COMPONENT(Middleware, Behaviour) {
  t.Op("ShowRewardAd", &Middleware::ShowRewardAd);
  t.Op("ShowInterstitialAd", &Middleware::ShowInterstitialAd);
}
NEST_COMPONENT(AdLoad, Behaviour) {}
NEST_COMPONENT(JudgeServerConnect, Behaviour) {}

}  // namespace nest
