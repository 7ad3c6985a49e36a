// The menu's two daily offers: the card lottery (one free card, two more
// for advertisements, paid out on collection) and the star advertisement
// (3 stars each, five per 24-hour window). Every rule reads the wall clock
// through DateTime::Now(), so a fake clock drives them all.
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>

#include "ads/ad_manager.h"
#include "level/progress.h"
#include "menu/menu.h"
#include "menu/sound_manager.h"
#include "platform/boot_state.h"
#include "platform/localization.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/resources.h"
#include "platform/time.h"
#include "platform/tween.h"

namespace nest {

namespace {

constexpr int kDay = 86400;
constexpr int kSkinCount = 9;
using progress::kStarAdsPerWindow;
using progress::kStarsPerAd;

constexpr const char* kPanel = "DailyLotteryPanel";
constexpr const char* kMask = "DailyLottery/Mask";
constexpr const char* kClosedNote = "DailyLottery/Closed";
constexpr const char* kAdRetry = "AdRetry";
constexpr const char* kReceive = "Receive";

void Play(const char* sound) {
  if (SoundManager::SoundInhere) SoundManager::SoundInhere->PlaySound(sound);
}

void SetActive(Transform* t, bool on) {
  if (t) t->gameObject().SetActive(on);
}

// Seeded from the wall clock once per run: a fake clock replays the same draws.
struct LotteryRandom {
  std::mt19937 gen;
  bool seeded = false;
};

// A uniform integer in [lo, hi).
int RandomInt(int lo, int hi) {
  LotteryRandom& r = BootState<LotteryRandom>();
  if (!r.seeded) {
    r.gen.seed(uint32_t(uint64_t(DateTime::Now().secs) & 0xffffffffu));
    r.seeded = true;
  }
  return std::uniform_int_distribution<int>(lo, hi - 1)(r.gen);
}

}  // namespace

// The pictures are numbered from 1, so skin k (blade k) is picture k + 1.
std::string Menu::SkinPicture(int k) { return "Trail/skin" + std::to_string(k + 1); }

GameObject* Menu::LotteryPart(const std::string& path) const { return Panel(std::string(kPanel) + "/" + path); }

void Menu::DailyCheck() {
  lockSkin.clear();
  for (int i = 0; i < kSkinCount; ++i) lockSkin.push_back(i);
  if (progress::NewIn.Get() == 0) {
    OpenLottery();
    // Until the first lottery has been collected the menu always opens in English.
    Localization::SetCurrentLanguage("English");
    if (setLanguageText) setLanguageText->text = "English";
    return;
  }
  DateTime now = DateTime::Now();
  int sinceCollected = progress::GetSubSeconds(progress::LastTime.Get(), now);
  int sinceWindow = progress::GetSubSeconds(progress::AdStarTime.Get(), now);
  if (sinceCollected >= kDay) OpenLottery();
  if (sinceWindow >= kDay) {
    if (!PlayerPrefs::Atomically([&] {
          progress::AdStarNum.Set(0);
          progress::AdStarTime.Set(now);
        }))
      Debug::LogError("Menu: the star advertisement window could not be reset");
    SetActive(transform().Find("NextDayImage"), false);
    SetActive(transform().Find("AdGetStar"), true);
  }
}

void Menu::OpenLottery() {
  isTurn = true;
  lotteryOpen = true;
  if (GameObject* p = Panel(kPanel)) p->SetActive(true);
  for (const char* part : {kMask, kClosedNote, kAdRetry, kReceive})
    if (GameObject* o = LotteryPart(part)) o->SetActive(false);
}

void Menu::LotteryOnClick(bool isOpen) {
  Play("point");
  GameObject* panel = Panel(kPanel);
  if (!panel) {
    Debug::LogWarning("Menu: no DailyLotteryPanel under the panel canvas");
    return;
  }
  if (isOpen && !lotteryOpen) {
    // Already collected in the last 24 hours: the cards stay covered.
    if (GameObject* o = LotteryPart(kMask)) o->SetActive(true);
    if (GameObject* o = LotteryPart(kClosedNote)) o->SetActive(true);
  }
  panel->SetActive(isOpen);
}

void Menu::CloseLottery() {
  if (turningCard) return;  // the card finishes its turn first
  // Turned cards are the player's: leaving collects them rather than dropping them.
  if (lotteryOpen && !rewards.empty()) {
    CancelInvoke("HideDailyReward");
    ReceiveOrAdAgain(false);
  } else {
    LotteryOnClick(false);
  }
}

void Menu::TurnCard() {
  if (!isTurn || turningCard) return;
  GameObject* card = EventSystem::currentSelectedGameObject();
  if (!card || card->transform().childCount() < 2) {
    Debug::LogWarning("Menu: TurnCard needs a pressed card with a back and its faces");
    return;
  }
  Transform& back = card->transform().GetChild(0);
  if (!back.gameObject().activeSelf()) return;  // already face up
  Play("point");
  isTurn = false;
  if (lockSkin.empty()) isSkin = true;
  turningCard = Ref<GameObject>(card);
  faceShown = false;
  if (GameObject* o = LotteryPart(kMask)) o->SetActive(true);

  // A turn about the vertical axis: the card narrows to an edge, the face
  // comes round at half way and the card widens again.
  auto turned = std::make_shared<float>(0.f);
  Ref<Transform> t(&card->transform());
  Tween::To(
      *card, [turned] { return *turned; },
      [this, turned, t](float p) {
        *turned = p;
        if (!t) return;
        t->localScale.x = float(std::abs(std::cos(double(p) * std::numbers::pi)));
        if (p >= 0.5f && !faceShown) RevealCard();
      },
      1.f, 1.f)
      .SetEase(Ease::Linear)
      .OnComplete([this] { CardTurned(); });
}

void Menu::RevealCard() {
  GameObject* card = turningCard.get();
  if (!card) return;
  faceShown = true;
  card->transform().GetChild(0).gameObject().SetActive(false);
  SetReward();
}

void Menu::SetReward() {
  GameObject* card = turningCard.get();
  if (!card) return;
  reward = RandomInt(0, isSkin ? 2 : 3);
  if (reward == 2) {
    RandomSkin(card->transform().GetSiblingIndex());
    isSkin = true;
  }
  Transform& faces = card->transform().GetChild(1);
  faces.gameObject().SetActive(true);
  for (int i = 0; i < faces.childCount(); ++i) faces.GetChild(i).gameObject().SetActive(i == reward);
}

void Menu::CardTurned() {
  Play("dailyAd");
  if (GameObject* card = turningCard.get()) {
    card->transform().localScale.x = 1.f;
    card->transform().SetLocalEulerAngles({0, 0, 0});
    if (!faceShown) RevealCard();
  }
  turningCard = {};
  rewards.push_back(reward);
  if (adTimes > 1) {
    if (GameObject* o = LotteryPart(kAdRetry)) o->SetActive(false);
    if (GameObject* o = LotteryPart(kReceive)) o->SetActive(false);
    Invoke("HideDailyReward", 1.f);
  } else {
    if (GameObject* o = LotteryPart(kAdRetry)) o->SetActive(true);
    if (GameObject* o = LotteryPart(kReceive)) o->SetActive(true);
  }
}

void Menu::RandomSkin(int num) {
  if (lockSkin.empty()) return;
  int k = RandomInt(0, int(lockSkin.size()));
  while (std::find(lockSkin.begin(), lockSkin.end(), k) == lockSkin.end()) k = RandomInt(0, kSkinCount);
  if (num >= 0 && size_t(num) < skins.size() && skins[size_t(num)]) {
    if (auto picture = Resources::Load<Sprite>(SkinPicture(k)))
      skins[size_t(num)]->sprite = picture;
    else
      Debug::LogWarning("Menu: no card picture " + SkinPicture(k));
  } else {
    Debug::LogWarning("Menu: card " + std::to_string(num) + " has no skin picture");
  }
  // The blade trail reads the trial as a skin index, the same k the picture shows.
  skinNum = k;
}

void Menu::ReceiveOrAdAgain(bool isAd) {
  if (!lotteryOpen || turningCard) {
    Debug::LogWarning(std::string("Menu: ") + (isAd ? "an extra card" : "a collection") +
                      " with no lottery waiting; ignored");
    return;
  }
  if (isAd) {
    Play("dailyAd");
    isTurn = true;
    adTimes += 1;
    if (GameObject* o = LotteryPart(kMask)) o->SetActive(false);
    // One advertisement, one card: the offer returns once that card is turned.
    if (GameObject* o = LotteryPart(kAdRetry)) o->SetActive(false);
    return;
  }
  Play("point");
  int stars = 0;
  bool paid = PlayerPrefs::Atomically([&] {
    if (progress::NewIn.Get() == 0) progress::NewIn.Set(1);
    progress::LastTime.Set(DateTime::Now());
    for (int r : rewards) {
      if (r == 2)
        progress::TrySkin.Set(skinNum);
      else if (r == 1)
        progress::BubbleNum.Set(progress::BubbleNum.Get() + 1);
      else {
        progress::AllStar.Set(progress::AllStar.Get() + 1);
        ++stars;
      }
    }
  });
  if (!paid) {
    Debug::LogError("Menu: the lottery could not be collected; try again");
    return;
  }
  lotteryOpen = false;
  isTurn = false;
  rewards.clear();
  if (GameObject* p = Panel(kPanel)) p->SetActive(false);
  if (stars > 0) {
    if (starText) starText->text = std::to_string(progress::AllStar.Get());
    Glint();
  }
}

void Menu::HideDailyReward() { ReceiveOrAdAgain(false); }

void Menu::AdGetStar() {
  int taken = progress::AdStarNum.Get();
  if (taken >= kStarAdsPerWindow) {
    Debug::LogWarning("Menu: the star advertisements of this window are used up; nothing paid");
    return;
  }
  adStar = taken + 1;
  bool closes = adStar >= kStarAdsPerWindow;
  bool paid = PlayerPrefs::Atomically([&] {
    if (closes) progress::AdStarTime.Set(DateTime::Now());
    progress::AdStarNum.Set(adStar);
    progress::AllStar.Set(progress::AllStar.Get() + kStarsPerAd);
  });
  if (!paid) {
    Debug::LogError("Menu: the star advertisement could not be paid");
    adStar = taken;
    return;
  }
  if (closes) {
    SetActive(transform().Find("NextDayImage"), true);
    SetActive(transform().Find("AdGetStar"), false);
  }
  if (adCountText) adCountText->text = std::to_string(adStar);
  if (starText) starText->text = std::to_string(progress::AllStar.Get());
  Play("correct");
  Glint();
}

void Menu::AdBtn(const std::string& adType) {
  if (Middleware* m = Middleware::adInhere.get())
    m->ShowRewardAd(adType);
  else
    Debug::LogWarning("Menu: no advertisement front for " + adType);
}

void Menu::Glint() {
  Transform* bar = starText ? starText->transform().parent() : nullptr;
  Transform* sparks = bar ? bar->Find("sparksEffect") : nullptr;
  Transform* target = bar ? bar->Find("starGet") : nullptr;
  if (!sparks || !target) return;
  // A glint already running starts again from the star.
  Tween::Kill(*sparks, true);
  sparks->gameObject().SetActive(true);
  Ref<GameObject> s(&sparks->gameObject());
  Tween::DOLocalMove(*sparks, target->localPosition, 0.2f)
      .SetEase(Ease::Linear)
      .SetLoops(8, LoopType::Yoyo)
      .OnComplete([s] {
        if (s) s->SetActive(false);
      });
}

}  // namespace nest
