// The main menu: star total, chapter boxes switched with arrows, a level
// page per chapter, the farm, the shop and lottery panels, the settings
// panel with the language switch, and the back key.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/coroutine.h"
#include "platform/ui.h"

namespace nest {

class Menu : public Behaviour {
 public:
  // The first live menu controller.
  static Ref<Menu> instence;

  // Chapter box on show: 0, 1 or 2.
  int chapterNum = 0;
  // Children are the chapter boxes, in chapter order.
  Ref<Transform> allChapter;
  Ref<Text> starText;
  // The level a chapter box's start plays.
  int loadingLevel = 1;
  // The panel canvas: "ChooseLevelPanel", "Shop/Plane", "SettingPanel", "DailyLotteryPanel".
  Ref<Transform> uiCanva;
  // The arrows "left" and "right" beside allChapter.
  Ref<Button> leftBtn, rightBtn;
  float aspectRatio = 0;
  std::string sceneName;

  // Daily lottery and star advertisements.
  bool isTurn = false;
  std::vector<Ref<Image>> skins;
  bool isSkin = false;
  int reward = 0;
  int adTimes = 0;
  int skinNum = 0;
  std::vector<int> rewards;
  std::vector<int> lockSkin;
  int adStar = 0;
  Ref<Text> adCountText;
  // The lottery may be played in this menu load (due, or never collected).
  bool lotteryOpen = false;

  // Language switch: four languages here.
  int languageSetNum = 0;
  Ref<Text> setLanguageText;
  std::vector<std::string> language;
  std::vector<std::string> languageTxet;

  Menu();

  void Awake() override;
  void Start() override;
  void Update() override;

  // Buttons.
  void SwitchBoxChapter(int direction);
  void StartGame();
  void LevelChooseOnClick(bool isOpen);
  void BuildOnClick();
  void ShopOnClick(bool isOpen);
  void LotteryOnClick(bool isOpen);
  void SetLanguage(int direction);
  void OpenCloseSetting(bool isOpen);
  // The back key's confirmation on the menu itself.
  void QuitOnClick(bool isOpen);
  void QuitGame();

  // Daily lottery and star advertisements (daily_lottery.cpp).
  void TurnCard();
  // false: the collect button; true: the reward after an extra-card advertisement.
  void ReceiveOrAdAgain(bool isAd);
  void HideDailyReward();
  // The lottery's close button and the back key: turned cards are collected.
  void CloseLottery();
  void AdGetStar();
  void AdBtn(const std::string& adType);
  void SetReward();
  void RandomSkin(int num);
  // The card picture of blade skin k: the same index as its blade, Trail/blade<k>.
  static std::string SkinPicture(int k);

  // By name, delayed.
  void OpenBox();
  void LoadScene();

  // Chapter box i's label for the newest level L.
  static std::string BoxLabel(int i, int L);

 private:
  void DailyCheck();
  void OpenLottery();
  void RevealCard();
  void CardTurned();
  void Glint();
  GameObject* LotteryPart(const std::string& path) const;
  // The card being turned, between the press and the end of its turn.
  Ref<GameObject> turningCard;
  bool faceShown = false;
  void AdaptToScreen();
  void ShowAdStarCounter();
  void ShowNewestLevel();
  void OpenChapters();
  void OpenChapterBox(int i);
  void Back();
  GameObject* Panel(const std::string& path) const;
  bool PanelOpen(const std::string& path) const;
};

}  // namespace nest
