#include "menu/level_setting_panel.h"

#include "menu/settings_panel.h"
#include "menu/sound_manager.h"
#include "platform/input.h"
#include "platform/localization.h"
#include "platform/registry.h"
#include "platform/time.h"

namespace nest {

LevelSettingPanel::LevelSettingPanel() : language(settings::Languages(3)), languageTxet(settings::LanguageLabels(3)) {}

void LevelSettingPanel::SetLanguage(int direction) {
  if (SoundManager::SoundInhere) SoundManager::SoundInhere->PlaySound("point");
  int last = int(language.size()) - 1;
  if (last < 0) return;
  languageSetNum = settings::StepLanguage(languageSetNum, direction, last);
  if (setLanguageText && size_t(languageSetNum) < languageTxet.size())
    setLanguageText->text = languageTxet[size_t(languageSetNum)];
  Localization::SetCurrentLanguage(language[size_t(languageSetNum)]);
}

void LevelSettingPanel::OpenCloseSetting(bool isOpen) {
  if (SoundManager::SoundInhere) SoundManager::SoundInhere->PlaySound("point");
  settings::OpenClose(&gameObject(), transform().Find("SettingBoard"), isOpen);
}

bool LevelSettingPanel::OwnsBack() { return bool(shown_) || backFrame_ == Time::frameCount; }

void LevelSettingPanel::OnEnable() { shown_ = Ref<LevelSettingPanel>(this); }

void LevelSettingPanel::OnDisable() {
  if (shown_.get() == this) shown_ = {};
}

void LevelSettingPanel::Update() {
  if (!Input::GetKeyDown(KeyCode::Escape) || backFrame_ == Time::frameCount) return;
  backFrame_ = Time::frameCount;
  OpenCloseSetting(false);
}

NEST_COMPONENT(LevelSettingPanel, Behaviour) {
  t.Field("setLanguageText", &LevelSettingPanel::setLanguageText);
  t.Op("SetLanguage", &LevelSettingPanel::SetLanguage);
  t.Op("OpenCloseSetting", &LevelSettingPanel::OpenCloseSetting);
}

}  // namespace nest
