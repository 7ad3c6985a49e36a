// Text to pixels with SDL_ttf (shaped by HarfBuzz): one font per script,
// Arabic right to left, from the subset fonts in assets/fonts.
#pragma once
#include <string>

#include "platform/math.h"

struct SDL_Surface;

namespace nest::text {

enum class Script { Latin, Arabic, ChineseSimplified, ChineseTraditional };

// The script a string needs: Arabic when it holds Arabic letters, Chinese
// for Han or CJK punctuation (traditional faces when the interface language
// is "ChineseTraditional"), Latin otherwise.
Script DetectScript(const std::string& utf8);
// The font file for a script (the subset under assets/fonts, or the system's
// Noto font when the subset is missing).
std::string FontFile(Script s, int& faceIndex);

enum class Align { Left, Center, Right };

struct Style {
  int px = 40;  // pixel size
  Color color;
  int wrapWidth = 0;  // pixels; 0 wraps only at line breaks
  Align align = Align::Center;
  int outline = 0;  // pixels
  Color outlineColor{0.29f, 0.18f, 0.1f, 1};
  std::string font;  // a file under assets/fonts, or empty for the script's face
};

// A new RGBA surface with the text (caller frees), or null for empty text
// or no usable font. `rtl` tells whether the text was laid right to left.
SDL_Surface* Render(const std::string& utf8, const Style& style, bool* rtl = nullptr);

// Closes every open font (engine shutdown).
void CloseFonts();

}  // namespace nest::text
