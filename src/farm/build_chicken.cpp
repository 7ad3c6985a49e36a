/*
 * Runs the farm's day-long feeding and its star advertisements from start times kept in the saved
 * progress. Start restores the screen and calls TimeCount, which compares those times with the
 * clock and either ends the feeding or starts the StartUpdate countdown. FeedOnClick saves a new
 * feeding and goes through TimeCount again, while AdGetTime ends one early. Payments are saved
 * first and shown afterwards, and star totals are passed on to BuildManager so that both displays
 * agree.
 */
#include "farm/build_chicken.h"

#include <cmath>
#include <cstdio>

#include "farm/build_manager.h"
#include "farm/chicken_move.h"
#include "farm/farm_ui.h"
#include "level/progress.h"
#include "menu/sound_manager.h"
#include "platform/animator.h"
#include "platform/boot_state.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/registry.h"
#include "platform/tween.h"
#include "platform/ui.h"

namespace nest {

namespace {

constexpr int kDay = 86400;
constexpr int kFeedPrice = 2;
using farmui::Child;
using farmui::kRed;
using farmui::Play;
using farmui::SetActive;
using progress::kStarAdsPerWindow;
using progress::kStarsPerAd;

}  // namespace

Ref<BuildChicken> BuildChicken::instence;
NEST_BOOT_RESET(BuildChicken::instence = {});

void BuildChicken::Awake() {
  if (!instence) instence = Ref<BuildChicken>(this);
}

// Callers here pass the current time first and the stored time second, and read the result as
// seconds elapsed.
int BuildChicken::GetSubSeconds(DateTime startTimer, DateTime endTimer) {
  return progress::GetSubSeconds(startTimer, endTimer);
}

void BuildChicken::Start() {
  if (Transform* t = timeUi ? timeUi->Find("Feed/TimeText") : nullptr)
    GameCountTimeText = Ref<Text>(t->gameObject().GetComponent<Text>());
  if (allChickens) {
    // Bounded by the child count too, so a saved number larger than the scene's flock is harmless.
    int n = progress::ChickenNum.Get();
    for (int i = 0; i < n && i < allChickens->childCount(); ++i) SetActive(&allChickens->GetChild(i), true);
  }
  // TimeCount comes last because it may find the advertisement window over, and then resets the
  // count and button set here.
  adStar = progress::AdStarNum.Get();
  if (adCountText) adCountText->text = std::to_string(adStar);
  if (adStar > kStarAdsPerWindow - 1) ShowAdStarButton(false);
  TimeCount();
}

void BuildChicken::ShowAdStarButton(bool windowOpen) {
  SetActive(transform().Find("All/Hiden/NextDayImage"), !windowOpen);
  SetActive(transform().Find("All/Hiden/AdGetStar"), windowOpen);
}

// Updates only the manager's copy and its label; the caller has already saved or read the total.
void BuildChicken::ShowStarTotal(int total) {
  if (BuildManager* m = BuildManager::instence.get()) {
    m->allStarNum = total;
    if (m->starText) m->starText->text = std::to_string(total);
  }
}

void BuildChicken::TimeCount() {
  DateTime now = DateTime::Now();
  if (progress::IsFeed.Get() <= 0) {
    ChickenStateChange(3);
  } else {
    // Elapsed time comes from the saved start, so hours spent away from the farm count.
    int a = GetSubSeconds(now, progress::BuildTime.Get());
    Debug::Log("倒计时已经开始了" + std::to_string(a) + "秒");
    if (a > kDay - 1) {
      if (!PlayerPrefs::Atomically([] { progress::IsFeed.Set(0); }))
        Debug::LogError("BuildChicken: the end of the feeding could not be saved");
      TimeStateChange(true);
      ChickenStateChange(2);
    } else {
      // After 3600 seconds, 82800 remain. At 86399 one second is left, and at 86400 the branch
      // above ends the feeding instead.
      gameTime = kDay - a;
      // One countdown at a time: a feeding begun while another counts restarts it.
      StopCoroutine("StartUpdate");
      StartCoroutine(StartUpdate(), "StartUpdate");
      TimeStateChange(false);
      ChickenStateChange(1);
      // Only a feeding carried over from before this farm load sends the chicken to a target here;
      // FeedOnClick sets isNewFeed to prevent it.
      if (!isNewFeed)
        if (ChickenMove* move = ChickenMove::instence.get()) move->SetTargetPoint(true, &transform());
    }
  }
  // The advertisement window is checked whether or not a feeding runs. Count and start time are
  // saved together, so a new window cannot keep the old count.
  int b = GetSubSeconds(now, progress::AdStarTime.Get());
  if (b >= kDay) {
    if (!PlayerPrefs::Atomically([&] {
          progress::AdStarNum.Set(0);
          progress::AdStarTime.Set(now);
        }))
      Debug::LogError("BuildChicken: the star advertisement window could not be reset");
    adStar = 0;
    if (adCountText) adCountText->text = "0";
    ShowAdStarButton(true);
  }
}

Coroutine BuildChicken::StartUpdate() {
  for (;;) {
    // Tested before the decrement, so the text stands at 00:00:00 for one second before the
    // feeding ends.
    if (gameTime <= 0) {
      if (!PlayerPrefs::Atomically([] { progress::IsFeed.Set(0); }))
        Debug::LogError("BuildChicken: the end of the feeding could not be saved");
      TimeStateChange(true);
      co_return;
    }
    gameTime -= 1;
    if (GameCountTimeText) GameCountTimeText->text = UpdateTime(gameTime);
    // Steps of one hundredth; nearbyint rounds halves to even.
    double left = std::nearbyint(double(gameTime) / kDay * 100.0) / 100.0;
    // With 21600 seconds left, left is 0.25 and the bar is filled to 0.75. One step of the bar
    // lasts 864 seconds.
    if (progress) progress->fillAmount = float(1.0 - left);
    co_await WaitForSeconds(1.f);
  }
}

// Splits seconds into padded fields: 3725 gives h = 1, m = 62 - 60 = 2 and s = 3725 - 120 - 3600 =
// 5, so "01:02:05".
std::string BuildChicken::UpdateTime(int inputTime) {
  int h = inputTime / 3600;
  int m = inputTime / 60 - 60 * h;
  int s = inputTime - 60 * m - 3600 * h;
  auto two = [](int v) { return (v <= 9 ? "0" : "") + std::to_string(v); };
  return two(h) + ":" + two(m) + ":" + two(s);
}

void BuildChicken::TimeStateChange(bool isOpen) {
  SetActive(Child(timeUi.get(), 0), !isOpen);
  SetActive(Child(timeUi.get(), 1), isOpen);
  SetActive(Child(feedBox.get(), 0), isOpen);
}

void BuildChicken::ChickenStateChange(int state) {
  if (!allChickens) return;
  for (int i = 0; i < allChickens->childCount(); ++i) {
    // A chicken without a state machine has nothing to play.
    Animator* a = allChickens->GetChild(i).gameObject().GetComponent<Animator>();
    if (!a) continue;
    // Cases 0 and 2 fire a trigger and also move State to 10, so the walking value 1 or resting
    // value 0 does not linger beside it. An unknown state changes nothing.
    switch (state) {
      case 0:
        a->SetInteger("State", 10);
        a->SetTrigger("Feed");
        break;
      case 1:
        a->SetInteger("State", 1);
        break;
      case 2:
        a->SetInteger("State", 10);
        a->SetTrigger("End");
        break;
      case 3:
        a->SetInteger("State", 0);
        break;
      default:
        break;
    }
  }
}

void BuildChicken::FeedShowOnClick() {
  Play("point");
  // Kept so that FeedOnClick can hide the button that opened the pop-up once the feeding is saved.
  currentBtn = Ref<GameObject>(EventSystem::currentSelectedGameObject());
  SetActive(feedPrice.get(), true);
  stars = progress::AllStar.Get();
  Transform* pay = Child(feedPrice.get(), 1);
  // Exactly 2 stars are enough, since 2 > 1.
  bool affordable = stars > kFeedPrice - 1;
  if (Button* b = pay ? pay->gameObject().GetComponent<Button>() : nullptr) b->interactable = affordable;
  if (Transform* price = Child(pay, 1))
    if (Text* t = price->gameObject().GetComponent<Text>()) t->color = affordable ? textColor : kRed;
}

// An advertisement feeding skips both the price check and the charge; everything after that is
// shared with the paid one.
void BuildChicken::FeedOnClick(bool isAd) {
  DateTime now = DateTime::Now();
  // The total is read again now: it may have changed since the pop-up opened.
  int total = progress::AllStar.Get();
  if (!isAd && total < kFeedPrice) {
    Debug::Log("BuildChicken: feeding costs " + std::to_string(kFeedPrice) + " stars but " + std::to_string(total) +
               " are left; nothing spent");
    ShowStarTotal(total);
    // The pop-up greys its pay button as the total now decides.
    if (Transform* pay = Child(feedPrice.get(), 1))
      if (Button* b = pay->gameObject().GetComponent<Button>()) b->interactable = false;
    return;
  }
  // Payment, start time and running flag are saved as one step, so stars cannot be taken without a
  // feeding to show for them.
  bool kept = PlayerPrefs::Atomically([&] {
    if (!isAd) progress::AllStar.Set(total - kFeedPrice);
    progress::BuildTime.Set(now);
    progress::IsFeed.Set(1);
  });
  if (!kept) {
    Debug::LogError("BuildChicken: the feeding could not be saved; nothing spent");
    return;
  }
  if (!isAd) ShowStarTotal(total - kFeedPrice);
  Play("getSpring");
  if (currentBtn) currentBtn->SetActive(false);
  SetActive(feedPrice.get(), false);
  // The order matters: TimeCount reads isNewFeed, and it sets the walking state, which the eating
  // state on the last line must then replace.
  isNewFeed = true;
  TimeCount();
  ChickenStateChange(0);
}

void BuildChicken::AdGetTime() {
  Play("getSpring");
  ChickenStateChange(2);
  if (!PlayerPrefs::Atomically([] { progress::IsFeed.Set(0); }))
    Debug::LogError("BuildChicken: the end of the feeding could not be saved");
  // Without this the countdown would keep ticking and rewriting the time text after the feeding
  // was ended.
  StopCoroutine("StartUpdate");
  TimeStateChange(true);
  if (!getBubble) return;
  if (Transform* part = Child(getBubble.get(), 0)) {
    // A closing shrink from an earlier reward may still run or have left the part at scale 0, so
    // it is stopped and full size restored before showing.
    Tween::Kill(*part);
    part->localScale = {1, 1, 1};
  }
  getBubble->gameObject().SetActive(true);
  // Drops a close still pending from an earlier reward, which would cut this one's second short.
  CancelInvoke("CloseGetBubblePanel");
  Invoke("CloseGetBubblePanel", 1.f);
}

void BuildChicken::CloseGetBubblePanel() {
  if (!getBubble) return;
  Transform* part = Child(getBubble.get(), 0);
  if (!part) {
    getBubble->gameObject().SetActive(false);
    return;
  }
  Ref<GameObject> bubble(&getBubble->gameObject());
  // The panel is hidden only when the one-second shrink is done. The reference covers a panel
  // destroyed meanwhile.
  Tween::DOScale(*part, 0.f, 1.f).SetEase(Ease::Linear).OnComplete([bubble] {
    if (bubble) bubble->SetActive(false);
  });
}

void BuildChicken::AdGetStar() {
  int taken = progress::AdStarNum.Get();
  // The menu's offer shares this window: its count decides, not ours.
  if (taken >= kStarAdsPerWindow) {
    Debug::LogWarning("BuildChicken: the star advertisements of this window are used up; nothing paid");
    ShowAdStarButton(false);
    return;
  }
  adStar = taken + 1;
  // True for the last advertisement allowed: with a limit of 3, for example, taken = 2 makes
  // adStar 3, and 3 > 2.
  bool closes = adStar > kStarAdsPerWindow - 1;
  int total = 0;
  bool paid = PlayerPrefs::Atomically([&] {
    // The last advertisement restarts the window's clock, so TimeCount reopens the offer a full
    // day after it.
    if (closes) progress::AdStarTime.Set(DateTime::Now());
    progress::AdStarNum.Set(adStar);
    total = progress::AllStar.Get() + kStarsPerAd;
    progress::AllStar.Set(total);
  });
  if (!paid) {
    Debug::LogError("BuildChicken: the star advertisement could not be paid");
    // adStar was raised before saving, so a failed save puts the old count back.
    adStar = taken;
    return;
  }
  if (closes) ShowAdStarButton(false);
  if (adCountText) adCountText->text = std::to_string(adStar);
  ShowStarTotal(total);
  Play("correct");
}

NEST_COMPONENT(BuildChicken, Behaviour) {
  t.Field("timeUi", &BuildChicken::timeUi);
  t.Field("progress", &BuildChicken::progress);
  t.Field("feedPrice", &BuildChicken::feedPrice);
  t.Field("feedBox", &BuildChicken::feedBox);
  t.Field("gameTime", &BuildChicken::gameTime);
  t.Field("getBubble", &BuildChicken::getBubble);
  t.Field("allChickens", &BuildChicken::allChickens);
  t.Field("adCountText", &BuildChicken::adCountText);
  t.Field("textColor", &BuildChicken::textColor);
  t.Op("FeedShowOnClick", &BuildChicken::FeedShowOnClick);
  t.Op("FeedOnClick", &BuildChicken::FeedOnClick);
  t.Op("AdGetTime", &BuildChicken::AdGetTime);
  t.Op("AdGetStar", &BuildChicken::AdGetStar);
  t.Op("CloseGetBubblePanel", &BuildChicken::CloseGetBubblePanel);
  t.Op("TimeCount", &BuildChicken::TimeCount);
}

}  // namespace nest
