// The level scene's controller: loads the level named by "nowLevel",
// shows the victory, keeps the stars, and serves the level's buttons, the
// bubble tool, the first level's guide and the tall-screen layout.
#pragma once
#include <string>

#include "level/level_owner.h"
#include "platform/coroutine.h"

namespace nest {

class Text;

class CanvaControl : public Behaviour, public LevelOwner {
 public:
  static Ref<CanvaControl> instence;
  // Retries since launch.
  static inline int failedTimes = 0;
  // The next start of the level scene asks for an interstitial.
  static inline bool isAd = false;

  Ref<Text> levelNum;
  Ref<Text> starsText;
  Ref<Transform> back;
  Ref<GameObject> winUi;
  // The copy of the current level's template.
  Ref<GameObject> levelInstantiate;
  Ref<Transform> retryLight;
  int level = 0;
  int chapter = 0;
  std::string settle;

  // Tools and guide.
  Ref<Transform> bubbleTool;
  Ref<Text> bubbleNum;
  Ref<Transform> getBubble;
  int outInt = 0;
  bool isOpen = false;
  bool isGuide = false;
  float aspectRatio = 0;
  // Shown when the level asked for has no template (past the last level).
  Ref<GameObject> noMoreLevels;

  void Awake() override;
  void Start() override;
  void Update() override;

  // The phone's back key: closes the open dialog, else goes to the menu.
  void Back();

  // LevelOwner: what the egg, the ropes and the ads reach.
  GameObject* LevelRoot() const override { return levelInstantiate.get(); }
  Transform* BubbleToolButton() const override { return bubbleTool.get(); }
  GameObject* WinScreen() const override { return winUi.get(); }

  void LoadLevel();
  void VicShow() override;
  void SaveStar();
  void Retry(bool isWin);
  void LoadNowScene();
  void NextLevel();
  void MenuOnClick();
  void LoadScene();
  void SkipPanel(bool open);
  void SkipLevel() override;
  void NoThanks();
  void OpenCloseSetting(bool open);
  void SetLanguage(int direction);

  void GetBubble();
  void AdGetBubble() override;
  void AdBtn(const std::string& adType);
  static void BtnShow(Transform& button, bool open);
  void BubbleToolShow();
  Coroutine GuideLevel();
  void AdaptUI();

  // Chapter (1-3) and number within it for a global level number.
  static void ChapterOf(int n, int& chapterOut, int& levelOut);
  static std::string LevelLabel(int n);
  static bool LevelExists(int n);

 private:
  Transform* WinPath(const std::string& path) const;
  void ShowPath(const std::string& path, bool on) const;
  bool leaving_ = false;
  bool unlockOffered_ = false;
};

}  // namespace nest
