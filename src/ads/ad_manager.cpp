#include "ads/ad_manager.h"

#include "level/level_owner.h"
#include "menu/bgm_manager.h"
#include "menu/sound_manager.h"
#include "platform/boot_state.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/scene.h"
#include "platform/ui.h"

namespace nest {

Ref<AdManager> AdManager::adInHere;
Ref<Middleware> Middleware::adInhere;
NEST_BOOT_RESET(AdManager::adInHere = {}; Middleware::adInhere = {});

void AdManager::Awake() {
  adInHere = Ref<AdManager>(this);
  Init();
}

void AdManager::Init() {
  RequestAndLoadInterstitialAd();
  RequestAndLoadRewardedAd();
  RequestBanner();
}

void AdManager::RequestBanner() {
  hasBanner = true;
  bannerView = AdSlot{bannerUnitId};
}

void AdManager::RequestAndLoadInterstitialAd() {
  hasInterstitial = true;
  interstitialAd = AdSlot{interstitialUnitId};
}

// Without a network the load fails at once; the retries follow the rule of
// at most three per service.
void AdManager::RequestAndLoadRewardedAd() {
  rewardedAd = AdSlot{rewardedUnitId};
  if (!IsInvoking("FailedRewardRequest")) InvokeRepeating("FailedRewardRequest", 3, 3);
}

void AdManager::FailedRewardRequest() {
  if (isLoadedNow || num == 3) {
    CancelInvoke("FailedRewardRequest");
    return;
  }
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

void AdManager::AllAdButton() {
  int index = SceneManager::GetActiveScene().buildIndex;
  if (index == 2) {
    allAdButton.clear();
    if (LevelOwner* level = LevelOwner::Current()) {
      if (Transform* tool = level->BubbleToolButton())
        if (GameObject* b = FindPath(tool, "adBtn")) allAdButton.emplace_back(b);
      if (GameObject* w = level->WinScreen())
        if (GameObject* b = FindPath(&w->transform(), "Expand/SkipPanel/Board/SkipBtn")) allAdButton.emplace_back(b);
    }
  } else if (index == 1 || index == 3) {
    allAdButton.clear();
    auto add = [this](const char* root, std::initializer_list<const char*> paths) {
      GameObject* r = GameObject::Find(root);
      if (!r) return;
      for (const char* p : paths)
        if (GameObject* b = FindPath(&r->transform(), p)) allAdButton.emplace_back(b);
    };
    if (index == 1) {
      // The shop's three advertisement entries join here once the shop
      // registers them; the lottery's and the star offer's are found by path.
      add("UICanva", {"DailyLotteryPanel/AdRetry"});
      add("Canvas", {"AdGetStar"});
    } else {
      add("Canvas", {"All/Hiden/Time/Feed/adSpeedUp", "All/Hiden/FeedPrice/AD", "All/Hiden/AdGetStar"});
    }
  } else {
    return;
  }
  StartCoroutine(RewardIsLoad(), "RewardIsLoad");
}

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
    if (!b) continue;
    if (auto* btn = b->GetComponent<Button>()) btn->interactable = ready;
    if (Transform* s = b->transform().Find("AdLoad")) s->gameObject().SetActive(!ready);
  }
}
}  // namespace

void AdManager::HasAd() { SetReady(allAdButton, true); }
void AdManager::LoadAd() { SetReady(allAdButton, false); }

void AdManager::ShowBanner() {
  if (hasBanner) bannerView.shown = true;
}
void AdManager::HideBanner() {
  if (hasBanner) bannerView.shown = false;
}

void AdManager::ShowRewardedAd() {
  if (!rewardedAd.loaded) return;
  isLoadedNow = false;
  if (SoundManager* s = SoundManager::SoundInhere.get()) s->StopSound();
  if (BGMManager* m = BGMManager::bgmManager.get()) m->BgmStop();
  rewardedAd.shown = true;
}

void AdManager::ShowInterstitialAd() {
  Debug::Log(std::string("加载广告") + (interstitialAd.loaded ? "True" : "False"));
  if (!interstitialAd.loaded) return;
  if (SoundManager* s = SoundManager::SoundInhere.get()) s->StopSound();
  if (BGMManager* m = BGMManager::bgmManager.get()) m->BgmStop();
  interstitialAd.shown = true;
}

void AdManager::HandleShowResult() {
  if (BGMManager* m = BGMManager::bgmManager.get()) m->AudioManager();
  RequestAndLoadRewardedAd();
  Reward();
}

void AdManager::HandleRewardedAdClosed() {
  if (BGMManager* m = BGMManager::bgmManager.get()) m->AudioManager();
  RequestAndLoadRewardedAd();
}

void AdManager::DestroyInterstitialAd() {
  if (BGMManager* m = BGMManager::bgmManager.get()) m->AudioManager();
  hasInterstitial = false;
  interstitialAd = AdSlot{};
}

// The screens of the menu, shop and farm register their own handlers when
// they exist; the level scene's are called here.
void AdManager::Reward() {
  if (adTag == "Bubble") {
    if (LevelOwner* level = LevelOwner::Current()) level->AdGetBubble();
  } else if (adTag == "Skip") {
    if (LevelOwner* level = LevelOwner::Current()) level->SkipLevel();
  }
}

void Middleware::Awake() { adInhere = Ref<Middleware>(this); }

void Middleware::ShowRewardAd(const std::string& rewardAdType) {
  if (AdManager* m = AdManager::adInHere.get()) {
    m->adTag = rewardAdType;
    m->ShowRewardedAd();
  }
  Debug::Log("激励广告请求: " + rewardAdType);
}

void Middleware::ShowInterstitialAd() {
  if (AdManager* m = AdManager::adInHere.get()) m->ShowInterstitialAd();
  Debug::Log("插屏广告请求");
}

void AdLoad::Update() { transform().Rotate({0, 0, 2}); }

NEST_COMPONENT(AdManager, Behaviour) {
  t.Field("bannerUnitId", &AdManager::bannerUnitId);
  t.Field("interstitialUnitId", &AdManager::interstitialUnitId);
  t.Field("rewardedUnitId", &AdManager::rewardedUnitId);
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

}  // namespace nest
