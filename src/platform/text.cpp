/*
 * Turns a UTF-8 string into an RGBA surface. Render detects the script, finds a font file for it
 * or for the style, gets the font from a process-wide cache and draws the text, over a wider
 * outline if one is asked for. Cached fonts keep the settings of their last use, so Render sets
 * direction, script and alignment on every call. Font pointers belong to the cache and are dead
 * after CloseFonts.
 */
#include "platform/text.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>

#include "platform/boot_state.h"
#include "platform/localization.h"
#include "platform/log.h"
#include "platform/resources.h"

namespace nest::text {

namespace {
struct FontKey {
  std::string file;
  // Size and outline are part of the key because both are fixed in the open font: each combination
  // gets a TTF_Font of its own.
  int face, px, outline;
  auto operator<=>(const FontKey&) const = default;
};
// Open fonts are a cache for the whole process: opening one costs more than
// a frame, and nothing in them depends on the engine run.
struct Fonts {
  bool ttfInit = false;
  std::map<FontKey, TTF_Font*> open;
};
Fonts& S() {
  static Fonts f;
  return f;
}
// What has been warned about, once per engine run.
struct Warned {
  std::set<std::string> keys;
};

void WarnOnce(const std::string& key, const std::string& msg) {
  // The key decides what counts as a repeat, not the message: a file that fails to open at several
  // sizes is reported once.
  if (BootState<Warned>().keys.insert(key).second) Debug::LogWarning(msg);
}

// Decodes one code point; invalid bytes read as U+FFFD.
uint32_t NextCodePoint(const std::string& s, size_t& i) {
  // Needs i below s.size(). At least one byte is consumed even when it is invalid, so loops over a
  // string end.
  unsigned char c = static_cast<unsigned char>(s[i++]);
  if (c < 0x80) return c;
  int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
  if (extra < 0) return 0xFFFD;
  // Keeps the payload bits of the lead byte: five, four or three for one, two or three following
  // bytes. E4 BD A0 starts with 4, becomes 0x13D, then 0x4F60.
  uint32_t cp = c & (0x3F >> extra);
  for (int k = 0; k < extra; ++k) {
    // The byte that breaks a sequence is not consumed, so the next call reads it as a fresh start.
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return cp;
}

bool IsArabic(uint32_t c) {
  return (c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) || (c >= 0x08A0 && c <= 0x08FF) ||
         (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}
bool IsCjk(uint32_t c) {
  // Full-width forms count too, so a lone U+FF01 already selects a Chinese face.
  return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF) ||
         (c >= 0x20000 && c <= 0x2FFFF);
}

std::string FontsDir(const std::string& file) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The current asset root wins; the built-in one serves asset folders that bring no fonts. An
  // empty result means neither has the file.
  std::string own = Resources::AssetRoot() + "/fonts/" + file;
  if (fs::is_regular_file(own, ec)) return own;
  std::string builtIn = Resources::BuiltInAssetRoot() + "/fonts/" + file;
  if (fs::is_regular_file(builtIn, ec)) return builtIn;
  return "";
}

TTF_Font* Open(const std::string& file, int face, int px, int outline) {
  // Creates the cache before the exit handler below is registered, so at exit the handler runs
  // while the cache still exists.
  auto& s = S();
  if (!s.ttfInit) {
    if (TTF_Init() != 0) {
      WarnOnce("ttf", std::string("Text unavailable: ") + TTF_GetError());
      return nullptr;
    }
    s.ttfInit = true;
    // Fonts stay open across engine restarts; closed when the process ends.
    std::atexit([] {
      // Fonts must be closed while SDL_ttf is still initialised, hence before TTF_Quit.
      CloseFonts();
      TTF_Quit();
    });
  }
  FontKey key{file, face, px, outline};
  if (auto it = s.open.find(key); it != s.open.end()) return it->second;
  TTF_Font* f = TTF_OpenFontIndex(file.c_str(), px, face);
  if (!f) {
    // Failures are not cached: the next call tries again, without a second warning.
    WarnOnce("open:" + file, "Font \"" + file + "\" could not be opened: " + TTF_GetError());
    return nullptr;
  }
  if (outline > 0) TTF_SetFontOutline(f, outline);
  s.open[key] = f;
  return f;
}

SDL_Color ToSdl(const Color& c) {
  // Clamps to 0..1, then rounds: 0.5 gives 128 and 1.2 gives 255.
  auto b = [](float f) { return Uint8(std::lround(std::fmin(std::fmax(f, 0.f), 1.f) * 255.f)); };
  return {b(c.r), b(c.g), b(c.b), b(c.a)};
}
}  // namespace

Script DetectScript(const std::string& s) {
  bool cjk = false;
  for (size_t i = 0; i < s.size();) {
    uint32_t c = NextCodePoint(s, i);
    // One Arabic letter settles it, even after Han characters, which is why CJK is only noted and
    // the scan goes on.
    if (IsArabic(c)) return Script::Arabic;
    if (IsCjk(c)) cjk = true;
  }
  if (!cjk) return Script::Latin;
  // Both scripts share code points, so the text cannot tell them apart and the interface language
  // decides.
  return Localization::CurrentLanguage() == "ChineseTraditional" ? Script::ChineseTraditional
                                                                 : Script::ChineseSimplified;
}

std::string FontFile(Script s, int& face) {
  face = 0;
  const char* subset = nullptr;
  const char* system = nullptr;
  int systemFace = 0;
  switch (s) {
    case Script::Latin:
      subset = "NotoSans-Regular.ttf";
      system = "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf";
      break;
    case Script::Arabic:
      subset = "NotoNaskhArabic-Regular.ttf";
      system = "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf";
      break;
    case Script::ChineseSimplified:
      subset = "NotoSansSC-Regular.otf";
      system = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
      // Both Chinese scripts use the same system collection; only the face index separates them.
      systemFace = 2;
      break;
    case Script::ChineseTraditional:
      subset = "NotoSansTC-Regular.otf";
      system = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
      systemFace = 3;
      break;
  }
  std::string f = FontsDir(subset);
  if (!f.empty()) return f;
  WarnOnce(std::string("subset:") + subset,
           std::string("Font ") + subset + " missing from assets/fonts; using the system's Noto font");
  // Changed only for the system font; subset files are opened at face 0.
  face = systemFace;
  return system;
}

SDL_Surface* Render(const std::string& utf8, const Style& st, bool* rtlOut) {
  // Set before the early returns, so the caller never reads an unset value.
  if (rtlOut) *rtlOut = false;
  if (utf8.empty() || st.px <= 0) return nullptr;
  Script script = DetectScript(utf8);
  int face = 0;
  std::string file = st.font.empty() ? FontFile(script, face) : FontsDir(st.font);
  if (file.empty()) {
    WarnOnce("font:" + st.font, "Font \"" + st.font + "\" not found under assets/fonts");
    file = FontFile(script, face);
  }
  TTF_Font* font = Open(file, face, st.px, 0);
  if (!font) return nullptr;
  bool rtl = script == Script::Arabic;
  if (rtlOut) *rtlOut = rtl;
  // Without both settings Arabic comes out unjoined or in reverse order.
  TTF_SetFontDirection(font, rtl ? TTF_DIRECTION_RTL : TTF_DIRECTION_LTR);
  TTF_SetFontScriptName(font, rtl ? "Arab" : script == Script::Latin ? "Latn" : "Hani");
  for (size_t i = 0; i < utf8.size();) {
    uint32_t c = NextCodePoint(utf8, i);
    // Spaces, control characters and the zero-width joiners need no visible glyph. A missing glyph
    // only warns; the text is still drawn.
    if (c > 0x20 && c != 0x200C && c != 0x200D && !TTF_GlyphIsProvided32(font, c)) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "U+%04X", unsigned(c));
      WarnOnce(file + hex, std::string("Glyph ") + hex + " is missing from " + file +
                               "; run tools/subset_fonts.py after adding strings");
    }
  }
  int align = st.align == Align::Left    ? TTF_WRAPPED_ALIGN_LEFT
              : st.align == Align::Right ? TTF_WRAPPED_ALIGN_RIGHT
                                         : TTF_WRAPPED_ALIGN_CENTER;
  TTF_SetFontWrappedAlign(font, align);
  // Negative widths become 0, which breaks only at newlines.
  SDL_Surface* body =
      TTF_RenderUTF8_Blended_Wrapped(font, utf8.c_str(), ToSdl(st.color), Uint32(std::max(0, st.wrapWidth)));
  if (!body) return nullptr;
  SDL_Surface* out = body;
  if (st.outline > 0) {
    // If the outline font cannot be opened or drawn, the plain text is returned instead.
    TTF_Font* of = Open(file, face, st.px, st.outline);
    if (of) {
      TTF_SetFontDirection(of, rtl ? TTF_DIRECTION_RTL : TTF_DIRECTION_LTR);
      TTF_SetFontScriptName(of, rtl ? "Arab" : script == Script::Latin ? "Latn" : "Hani");
      TTF_SetFontWrappedAlign(of, align);
      // The outline adds its width on both sides, so the limit grows with it to keep line breaks
      // in step: 300 with an outline of 3 gives 306. Zero stays zero, or wrapping would switch on.
      Uint32 wrap = st.wrapWidth > 0 ? Uint32(st.wrapWidth + 2 * st.outline) : 0;
      SDL_Surface* ring = TTF_RenderUTF8_Blended_Wrapped(of, utf8.c_str(), ToSdl(st.outlineColor), wrap);
      if (ring) {
        SDL_SetSurfaceBlendMode(body, SDL_BLENDMODE_BLEND);
        // Shifts the text by the outline width, so the border shows evenly on all sides.
        SDL_Rect at{st.outline, st.outline, body->w, body->h};
        SDL_BlitSurface(body, nullptr, ring, &at);
        SDL_FreeSurface(body);
        out = ring;
      }
    }
  }
  if (out->format->format != SDL_PIXELFORMAT_RGBA32) {
    SDL_Surface* c = SDL_ConvertSurfaceFormat(out, SDL_PIXELFORMAT_RGBA32, 0);
    SDL_FreeSurface(out);
    // Null if the conversion failed; the source surface is freed either way.
    out = c;
  }
  return out;
}

void CloseFonts() {
  auto& s = S();
  // Leaves ttfInit set, so later calls to Open can fill the cache again without a new TTF_Init.
  for (auto& [k, f] : s.open) TTF_CloseFont(f);
  s.open.clear();
  BootState<Warned>().keys.clear();
}

}  // namespace nest::text
