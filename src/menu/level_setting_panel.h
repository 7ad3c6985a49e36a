// The level scene's settings panel ("Expand/SettingPanel"): opening and
// closing, and the language switch over three languages. Sits on the panel
// object; its board is the child "SettingBoard". The level controller
// forwards its SetLanguage and OpenCloseSetting here, or the buttons bind
// to this component directly.
#pragma once
#include <string>
#include <vector>

#include "platform/coroutine.h"
#include "platform/ui.h"

namespace nest {

class LevelSettingPanel : public Behaviour {
 public:
  std::vector<std::string> language;
  std::vector<std::string> languageTxet;
  // Starts at 0 whenever the scene loads, whatever the current language.
  int languageSetNum = 0;
  Ref<Text> setLanguageText;

  LevelSettingPanel();

  void SetLanguage(int direction);
  void OpenCloseSetting(bool isOpen);

  // True while a level settings panel shows, or when one took this frame's
  // back key: the level's own back handling leaves the key alone then.
  static bool OwnsBack();

  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
};

}  // namespace nest
