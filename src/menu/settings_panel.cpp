/*
 * Shared helpers for the menu's and the level scene's settings: they cut the language lists, step
 * through them with wrap-around, pick the starting label and animate a panel's board.
 */
#include "menu/settings_panel.h"

#include "platform/log.h"
#include "platform/tween.h"

namespace nest::settings {

std::vector<std::string> Languages(int count) {
  // The cap keeps the end iterator inside the list when count is larger than it.
  return {kLanguages.begin(), kLanguages.begin() + std::min<size_t>(size_t(count), kLanguages.size())};
}
std::vector<std::string> LanguageLabels(int count) {
  return {kLanguageLabels.begin(), kLanguageLabels.begin() + std::min<size_t>(size_t(count), kLanguageLabels.size())};
}

int StepLanguage(int index, int direction, int last) {
  // With last = 3, previous from 0 gives 3 and next from 3 gives 0.
  if (direction == 0) return index <= 0 ? last : index - 1;
  if (direction == 1) return index >= last ? 0 : index + 1;
  return index;
}

std::string StartLabel(const std::string& current) {
  if (current.find("English") != std::string::npos) return kLanguageLabels[0];
  if (current.find("ChineseTraditional") != std::string::npos) return kLanguageLabels[3];
  if (current.find("Arabic") != std::string::npos) return kLanguageLabels[2];
  return kLanguageLabels[1];
}

void OpenClose(GameObject* panel, Transform* board, bool isOpen) {
  if (!panel || !board) {
    Debug::LogWarning("Settings panel or its board is missing");
    return;
  }
  Tween::Kill(*board);
  if (isOpen) {
    panel->SetActive(true);
    Tween::DOScale(*board, 1.f, 0.5f).SetEase(Ease::OutBack);
  } else {
    // The panel may be destroyed while the board shrinks, so a Ref is captured and tested instead
    // of the raw pointer.
    Tween::DOScale(*board, 0.f, 0.5f).SetEase(Ease::InBack).OnComplete([p = Ref<GameObject>(panel)] {
      if (p) p->SetActive(false);
    });
  }
}

}  // namespace nest::settings
