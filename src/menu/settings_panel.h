// What the two settings panels share: the language lists, the arrows'
// stepping, the label shown at the menu's start, and the panels' opening
// and closing animation.
#pragma once
#include <string>
#include <vector>

#include "platform/object.h"

namespace nest::settings {

// The interface languages by switch index, and the label of each.
inline const std::vector<std::string> kLanguages{"English", "Chinese", "Arabic", "ChineseTraditional"};
inline const std::vector<std::string> kLanguageLabels{"English", "简体中文", "بالعربية", "繁體中文"};

// The first `count` entries (4 in the menu, 3 in the level scene).
std::vector<std::string> Languages(int count);
std::vector<std::string> LanguageLabels(int count);

// Direction 0 = previous, 1 = next, wrapping over [0, last]; other values
// leave the index.
int StepLanguage(int index, int direction, int last);

// The label for a current language name: "ChineseTraditional" is tested
// before the fall-back, since it contains "Chinese".
std::string StartLabel(const std::string& current);

// Opening: show the panel, then scale the board to 1 over 0.5 s (back out).
// Closing: scale the board to 0 over 0.5 s (back in), then hide the panel.
// A running open or close of the same board is cut short first, so a close
// still shrinking never hides a panel opened again.
void OpenClose(GameObject* panel, Transform* board, bool isOpen);

}  // namespace nest::settings
