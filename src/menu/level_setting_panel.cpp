/*
 * Runs the level scene's settings panel: steps the language, opens and closes the board, and
 * claims the back key while the panel is enabled. OnEnable and OnDisable keep a shared record of
 * the panel showing, Update closes it on Escape, and OwnsBack answers from that record.
 */
#include "menu/level_setting_panel.h"

#include "menu/settings_panel.h"
#include "menu/sound_manager.h"
#include "platform/boot_state.h"
#include "platform/input.h"
#include "platform/localization.h"
#include "platform/registry.h"
#include "platform/time.h"

namespace nest {

namespace {
// The panel showing, and the frame whose back key a panel took. Frame numbers
// restart with every engine run, so this does too.
struct BackState {
  Ref<LevelSettingPanel> shown;
  // Starts at -1 so that no counted frame matches before a first press.
  int backFrame = -1;
};
BackState& Back() { return BootState<BackState>(); }
}  // namespace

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

// Stays true during the 0.5 s closing animation as well, because the panel is disabled only when
// that ends.
bool LevelSettingPanel::OwnsBack() { return bool(Back().shown) || Back().backFrame == Time::frameCount; }

void LevelSettingPanel::OnEnable() { Back().shown = Ref<LevelSettingPanel>(this); }

void LevelSettingPanel::OnDisable() {
  // Only the recorded panel clears the record; one disabled after another was enabled must not
  // erase the newer entry.
  if (Back().shown.get() == this) Back().shown = {};
}

void LevelSettingPanel::Update() {
  // The frame check lets one press be taken by one panel only, whichever updates first.
  if (!Input::GetKeyDown(KeyCode::Escape) || Back().backFrame == Time::frameCount) return;
  Back().backFrame = Time::frameCount;
  OpenCloseSetting(false);
}

NEST_COMPONENT(LevelSettingPanel, Behaviour) {
  t.Field("setLanguageText", &LevelSettingPanel::setLanguageText);
  t.Op("SetLanguage", &LevelSettingPanel::SetLanguage);
  t.Op("OpenCloseSetting", &LevelSettingPanel::OpenCloseSetting);
}

}  // namespace nest
