/*
 * Runs the main menu: shows the star counts, unlocks chapter boxes from the newest level, switches
 * between the boxes and opens the panels. ShowNewestLevel sets chapterNum and loadingLevel,
 * SwitchBoxChapter moves chapterNum, and StartGame turns the two into the level to play. Scene
 * changes share one path: set sceneName, play the cover, and let the delayed LoadScene read the
 * name. Update hands the Escape key to Back, which closes one panel at a time.
 */
#include "menu/menu.h"

#include <cmath>

#include "ads/ad_manager.h"
#include "level/progress.h"
#include "menu/scene_transition.h"
#include "menu/settings_panel.h"
#include "menu/sound_manager.h"
#include "platform/boot_state.h"
#include "platform/engine.h"
#include "platform/input.h"
#include "platform/localization.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/scene.h"
#include "platform/time.h"
#include "platform/tween.h"

namespace nest {

namespace {
void PlayPoint() {
  if (SoundManager::SoundInhere) SoundManager::SoundInhere->PlaySound("point");
}
void SetText(Text* t, const std::string& s) {
  if (t) t->text = s;
}
// The cover counts as playing while its animator is active and enabled, the state
// SceneTransition::Play puts it in.
bool TransitionPlaying() {
  SceneTransition* t = SceneTransition::instence.get();
  return t && t->animator && t->animator->isActiveAndEnabled();
}
}  // namespace

Ref<Menu> Menu::instence;
NEST_BOOT_RESET(Menu::instence = {});

Menu::Menu() : language(settings::Languages(4)), languageTxet(settings::LanguageLabels(4)) {}

void Menu::Awake() {
  if (!instence) instence = Ref<Menu>(this);
  DailyCheck();
}

void Menu::Start() {
  AdaptToScreen();
  if (AdManager::adInHere) {
    AdManager::adInHere->AllAdButton();
    AdManager::adInHere->ShowBanner();
  }
  SetText(starText.get(), std::to_string(progress::AllStar.Get()));
  ShowAdStarCounter();
  SetText(setLanguageText.get(), settings::StartLabel(Localization::CurrentLanguage()));
  ShowNewestLevel();
  OpenChapters();
}

void Menu::AdaptToScreen() {
  float ratio = float(Screen::height) / float(Screen::width);
  // Two decimals, halves to even (the default rounding mode).
  aspectRatio = float(std::nearbyint(double(ratio) * 100.0) / 100.0);
  // A 1080 by 2400 screen gives 2.22 and so 1; 1080 by 1920 gives 1.78 and so 0.8. The rounded
  // value is compared, so a ratio of 2.004 becomes 2.00 and still takes 0.8.
  if (auto* scaler = GetComponent<CanvasScaler>()) scaler->matchWidthOrHeight = aspectRatio > 2 ? 1.f : 0.8f;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", double(aspectRatio));
  Debug::Log(buf);
}

void Menu::ShowAdStarCounter() {
  adStar = progress::AdStarNum.Get();
  SetText(adCountText.get(), std::to_string(adStar));
  // From the fifth star advertisement on, the next-day picture takes the place of the offer.
  if (adStar > 4) {
    if (Transform* t = transform().Find("NextDayImage")) t->gameObject().SetActive(true);
    if (Transform* t = transform().Find("AdGetStar")) t->gameObject().SetActive(false);
  }
}

std::string Menu::BoxLabel(int i, int L) {
  // Each box counts from its own first level and stops at its chapter's size: L = 35 gives "1-20"
  // for box 0 and "2-15" for box 1.
  int v = i == 0 ? (L < 20 ? L : 20) : i == 1 ? (L <= 50 ? L - 20 : 30) : L - 50;
  return std::to_string(i + 1) + "-" + std::to_string(v);
}

void Menu::ShowNewestLevel() {
  if (!allChapter) {
    Debug::LogWarning("Menu: allChapter is not set");
    return;
  }
  int L = progress::LastLevel.Get();
  for (int i = 0; i < allChapter->childCount(); ++i) {
    loadingLevel = L;
    Transform& box = allChapter->GetChild(i);
    if (box.childCount() == 0) continue;
    if (Transform* label = box.GetChild(0).Find("LevelText"))
      if (auto* t = label->gameObject().GetComponent<Text>()) t->text = BoxLabel(i, L);
  }
  // The chapter holding the newest level is shown first: level 20 is still box 0, 21 is box 1 and
  // 51 is box 2. The arrows then start out matching that box, with no step left from the first or
  // right from the last.
  chapterNum = loadingLevel > 50 ? 2 : loadingLevel > 20 ? 1 : 0;
  if (leftBtn) leftBtn->interactable = loadingLevel > 20;
  if (rightBtn) rightBtn->interactable = chapterNum < 2;
  OpenBox();
}

void Menu::OpenChapters() {
  int L = progress::LastLevel.Get(0);
  int boxes = allChapter ? allChapter->childCount() : 0;
  // The bounds are inclusive here, unlike in ShowNewestLevel: L = 20 already unlocks box 1 while
  // the menu still opens on box 0. Below 1 nothing is written, so ChickenNum keeps its stored
  // value.
  if (L >= 50) {
    progress::ChickenNum.Set(3);
    for (int i = 1; i < boxes; ++i) OpenChapterBox(i);
  } else if (L >= 20) {
    progress::ChickenNum.Set(2);
    OpenChapterBox(1);
  } else if (L >= 1) {
    progress::ChickenNum.Set(1);
  }
}

void Menu::OpenChapterBox(int i) {
  // OpenChapters asks for box 1 without looking at the number of boxes, so the range is checked
  // here.
  if (!allChapter || i >= allChapter->childCount()) return;
  Transform& box = allChapter->GetChild(i);
  if (box.childCount() > 0) {
    if (Transform* t = box.GetChild(0).Find("LevelText")) t->gameObject().SetActive(true);
    if (Transform* t = box.GetChild(0).Find("lockBox")) t->gameObject().SetActive(false);
  }
  if (auto* b = box.gameObject().GetComponent<Button>()) b->interactable = true;
}

void Menu::OpenBox() {
  // Also runs delayed after a switch, so the index is checked against the boxes present at that
  // time.
  if (!allChapter || chapterNum < 0 || chapterNum >= allChapter->childCount()) return;
  Transform& box = allChapter->GetChild(chapterNum);
  box.gameObject().SetActive(true);
  Tween::DOScale(box, 1.f, 1.f).SetEase(Ease::OutBack);
}

void Menu::SwitchBoxChapter(int direction) {
  PlayPoint();
  if (!allChapter) return;
  if (Transform* parent = allChapter->parent()) {
    Transform* l = parent->Find("left");
    Transform* r = parent->Find("right");
    // The arrows are looked up again on each press, replacing the references set before; a missing
    // one becomes null and the checks below pass over it.
    leftBtn = Ref<Button>(l ? l->gameObject().GetComponent<Button>() : nullptr);
    rightBtn = Ref<Button>(r ? r->gameObject().GetComponent<Button>() : nullptr);
  }
  // Any other direction keeps the chapter but still replays the shrink and grow.
  if (direction == 0)
    --chapterNum;
  else if (direction == 1)
    ++chapterNum;
  // Stepping past an end is clamped, not wrapped: with three boxes, 3 goes back to 2 and the right
  // arrow is turned off.
  int last = allChapter->childCount() - 1;
  if (chapterNum >= last) {
    chapterNum = last;
    if (rightBtn) rightBtn->interactable = false;
    if (leftBtn && last > 0) leftBtn->interactable = true;
  } else if (chapterNum <= 0) {
    chapterNum = 0;
    if (leftBtn) leftBtn->interactable = false;
    if (rightBtn) rightBtn->interactable = true;
  } else {
    if (leftBtn) leftBtn->interactable = true;
    if (rightBtn) rightBtn->interactable = true;
  }
  for (int i = 0; i < allChapter->childCount(); ++i) {
    Transform& box = allChapter->GetChild(i);
    // A box still growing from an earlier press would otherwise fight the shrink over the same
    // scale.
    Tween::Kill(box);
    Tween::DOScale(box, 0.f, 0.5f).SetEase(Ease::InBack);
  }
  // A quick second press drops the pending call and restarts the wait, so the box grows once,
  // after the last shrink has had its 0.5 s.
  CancelInvoke("OpenBox");
  Invoke("OpenBox", 0.5f);
}

void Menu::StartGame() {
  PlayPoint();
  Debug::Log("目前选中的盒子" + std::to_string(chapterNum));
  int L = progress::LastLevel.Get();
  // An earlier chapter plays its final level: with L = 35 and box 0 on show, level 20 is loaded.
  // Otherwise loadingLevel is left as it was.
  if (chapterNum == 0 && L > 20) {
    loadingLevel = 20;
    Debug::Log(std::to_string(loadingLevel));
  } else if (chapterNum == 1 && L > 50) {
    loadingLevel = 50;
    Debug::Log(std::to_string(loadingLevel));
  }
  progress::NowLevel.Set(loadingLevel);
  Debug::Log("最新关卡" + std::to_string(L) + "加载关卡" + std::to_string(loadingLevel));
  SceneTransition::Play();
  sceneName = "Rope";
  Invoke("LoadScene", 1.5f);
}

// sceneName is read when the delay runs out, not when the button is pressed, so a later press
// within that time changes the target.
void Menu::LoadScene() { SceneManager::LoadSceneAsync(sceneName); }

// Returns null when the canvas or the path is missing; callers have to test the result.
GameObject* Menu::Panel(const std::string& path) const {
  if (!uiCanva) return nullptr;
  Transform* t = uiCanva->Find(path);
  return t ? &t->gameObject() : nullptr;
}

bool Menu::PanelOpen(const std::string& path) const {
  GameObject* p = Panel(path);
  return p && p->activeSelf();
}

void Menu::LevelChooseOnClick(bool isOpen) {
  PlayPoint();
  GameObject* panel = Panel("ChooseLevelPanel");
  if (!panel) {
    Debug::LogWarning("Menu: no ChooseLevelPanel under the panel canvas");
    return;
  }
  if (isOpen) {
    // The pressed button's place among its siblings names the page; without
    // a pressed button (the back key) the chapter on show does.
    GameObject* pressed = EventSystem::currentSelectedGameObject();
    int page = pressed ? pressed->transform().GetSiblingIndex() : chapterNum;
    Transform& pages = panel->transform();
    // All pages go off before one goes on, so a page number out of range leaves the panel open
    // with no page showing.
    for (int i = 0; i < pages.childCount(); ++i) pages.GetChild(i).gameObject().SetActive(false);
    if (page >= 0 && page < pages.childCount()) pages.GetChild(page).gameObject().SetActive(true);
  }
  panel->SetActive(isOpen);
}

void Menu::BuildOnClick() {
  PlayPoint();
  SceneTransition::Play();
  sceneName = "Build";
  Invoke("LoadScene", 1.5f);
}

void Menu::ShopOnClick(bool isOpen) {
  PlayPoint();
  Transform* board = uiCanva ? uiCanva->Find("Shop/Plane/Board") : nullptr;
  // Null is passed on when the panel or board is missing; OpenClose then logs a warning and
  // changes nothing.
  settings::OpenClose(Panel("Shop/Plane"), board, isOpen);
}

void Menu::SetLanguage(int direction) {
  PlayPoint();
  int last = int(language.size()) - 1;
  // An empty list would make last -1 and leave no valid index for the lookups below.
  if (last < 0) return;
  languageSetNum = settings::StepLanguage(languageSetNum, direction, last);
  if (size_t(languageSetNum) < languageTxet.size())
    SetText(setLanguageText.get(), languageTxet[size_t(languageSetNum)]);
  Localization::SetCurrentLanguage(language[size_t(languageSetNum)]);
}

void Menu::OpenCloseSetting(bool isOpen) {
  PlayPoint();
  GameObject* panel = Panel("SettingPanel");
  Transform* board = uiCanva ? uiCanva->Find("SettingPanel/SettingBoard") : nullptr;
  settings::OpenClose(panel, board, isOpen);
}

void Menu::QuitOnClick(bool isOpen) {
  PlayPoint();
  if (GameObject* p = Panel("QuitPanel")) p->SetActive(isOpen);
}

void Menu::QuitGame() {
  PlayPoint();
  Debug::Log("Quit from the menu");
  // Only raises a flag on the engine; this call returns normally and the menu object lives on past
  // it.
  Engine::Get().quitRequested = true;
}

void Menu::Update() {
  if (Input::GetKeyDown(KeyCode::Escape)) Back();
}

// The settings and shop panels stay active until their 0.5 s close ends, so a second press in that
// time restarts the close instead of reaching the panel beneath.
void Menu::Back() {
  if (TransitionPlaying()) return;  // already on the way to another scene
  // The topmost open panel closes first; with none open, ask before quitting.
  if (PanelOpen("QuitPanel"))
    QuitOnClick(false);
  else if (PanelOpen("SettingPanel"))
    OpenCloseSetting(false);
  else if (PanelOpen("DailyLotteryPanel"))
    CloseLottery();
  else if (PanelOpen("Shop/Plane"))
    ShopOnClick(false);
  else if (PanelOpen("ChooseLevelPanel"))
    LevelChooseOnClick(false);
  else
    QuitOnClick(true);
}

NEST_COMPONENT(Menu, Behaviour) {
  t.Field("chapterNum", &Menu::chapterNum);
  t.Field("allChapter", &Menu::allChapter);
  t.Field("starText", &Menu::starText);
  t.Field("uiCanva", &Menu::uiCanva);
  t.Field("leftBtn", &Menu::leftBtn);
  t.Field("rightBtn", &Menu::rightBtn);
  t.Field("skins", &Menu::skins);
  t.Field("adCountText", &Menu::adCountText);
  t.Field("setLanguageText", &Menu::setLanguageText);
  t.Op("SwitchBoxChapter", &Menu::SwitchBoxChapter);
  t.Op("StartGame", &Menu::StartGame);
  t.Op("LevelChooseOnClick", &Menu::LevelChooseOnClick);
  t.Op("BuildOnClick", &Menu::BuildOnClick);
  t.Op("ShopOnClick", &Menu::ShopOnClick);
  t.Op("LotteryOnClick", &Menu::LotteryOnClick);
  t.Op("SetLanguage", &Menu::SetLanguage);
  t.Op("OpenCloseSetting", &Menu::OpenCloseSetting);
  t.Op("QuitOnClick", &Menu::QuitOnClick);
  t.Op("QuitGame", &Menu::QuitGame);
  t.Op("TurnCard", &Menu::TurnCard);
  t.Op("ReceiveOrAdAgain", &Menu::ReceiveOrAdAgain);
  t.Op("HideDailyReward", &Menu::HideDailyReward);
  t.Op("CloseLottery", &Menu::CloseLottery);
  t.Op("AdGetStar", &Menu::AdGetStar);
  t.Op("AdBtn", &Menu::AdBtn);
  // OpenBox and LoadScene are passed to Invoke as strings, so a rename has to be made in those
  // calls as well.
  t.Op("OpenBox", &Menu::OpenBox);
  t.Op("LoadScene", &Menu::LoadScene);
}

}  // namespace nest
