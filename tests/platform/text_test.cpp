#include <SDL.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/localization.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "support/harness.h"

namespace nest {
namespace {

// Columns holding ink in the upper part of a rendered line.
std::vector<int> TallColumns(SDL_Surface* s, float topFraction) {
  std::vector<int> cols;
  for (int x = 0; x < s->w; ++x)
    for (int y = 0; y < int(float(s->h) * topFraction); ++y) {
      auto* px = static_cast<Uint8*>(s->pixels) + y * s->pitch + x * 4;
      if (px[3] > 128) {
        cols.push_back(x);
        break;
      }
    }
  return cols;
}

int Width(const std::string& s) {
  text::Style st;
  st.px = 64;
  SDL_Surface* surf = text::Render(s, st);
  int w = surf ? surf->w : 0;
  SDL_FreeSurface(surf);
  return w;
}

TEST(Text, ArabicIsShapedRightToLeft) {
  test::Game g;
  EXPECT_EQ(text::DetectScript("Play"), text::Script::Latin);
  EXPECT_EQ(text::DetectScript("ابدأ"), text::Script::Arabic);
  EXPECT_EQ(text::DetectScript("开始 1"), text::Script::ChineseSimplified);
  // "اب": alef (tall, first in reading order) then beh (low). Read right
  // to left, the alef's stroke is in the right half.
  text::Style st;
  st.px = 64;
  bool rtl = false;
  SDL_Surface* s = text::Render("اب", st, &rtl);
  ASSERT_TRUE(s);
  EXPECT_TRUE(rtl);
  auto tall = TallColumns(s, 0.35f);
  ASSERT_FALSE(tall.empty());
  for (int x : tall) EXPECT_GT(x, s->w / 2) << "alef drawn on the left: not laid right to left";
  SDL_FreeSurface(s);
  // Joined letters take their narrower connected forms.
  EXPECT_LT(Width("ببب"), 3 * Width("ب") - 8);
  EXPECT_FALSE(Debug::Contains("is missing from"));
}

TEST(Text, MissingGlyphIsReportedOncePerEngineRun) {
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    test::Game g;
    Width("Ω Ω");  // not in the game's strings, so not in the subset
    Width("Ω");
    EXPECT_EQ(Debug::Count("Glyph U+03A9 is missing"), 1);
  }
}

TEST(Localization, LanguageByNameKeptInPrefsAndTextsFollow) {
  test::Game g;
  EXPECT_EQ(Localization::CurrentLanguage(), "English");
  auto& label = GameObject::Create("Label");
  auto& text = label.AddComponent<Text>();
  auto& loc = label.AddComponent<LocalizedText>();
  loc.key = "Settings";
  loc.Refresh();
  EXPECT_EQ(text.text, "Settings");
  struct Case {
    const char* lang;
    const char* settings;
  } cases[] = {{"Chinese", "设置"}, {"Arabic", "الإعدادات"}, {"ChineseTraditional", "設定"}};
  for (auto& c : cases) {
    Localization::SetCurrentLanguage(c.lang);
    EXPECT_EQ(text.text, c.settings) << c.lang;
  }
  nlohmann::json j;
  text.DumpExtra(j);
  EXPECT_EQ(j["text"], "設定");
  // A key missing everywhere shows itself; an unknown language changes nothing.
  EXPECT_EQ(Localization::Get("NoSuchKey"), "NoSuchKey");
  Localization::SetCurrentLanguage("Klingon");
  EXPECT_EQ(Localization::CurrentLanguage(), "ChineseTraditional");
  EXPECT_TRUE(Debug::Contains("Unknown interface language \"Klingon\""));
  // A disabled text no longer follows.
  loc.SetEnabled(false);
  Localization::SetCurrentLanguage("English");
  EXPECT_EQ(text.text, "設定");
  // The choice is read back from the store at the next start; a damaged
  // entry falls back to English.
  Localization::SetCurrentLanguage("Arabic");
  EXPECT_EQ(PlayerPrefs::GetString(Localization::kPrefKey), "Arabic");
  Localization::Reset();
  EXPECT_EQ(Localization::CurrentLanguage(), "Arabic");
  PlayerPrefs::SetString(Localization::kPrefKey, "Nonsense");
  Localization::Reset();
  EXPECT_EQ(Localization::CurrentLanguage(), "English");
}

TEST(Localization, EveryKeyIsTranslatedInEveryLanguage) {
  test::Game g;
  auto english = Resources::ReadFile(Resources::AssetRoot() + "/localization/English.json");
  ASSERT_TRUE(english);
  auto keys = nlohmann::json::parse(*english);
  for (auto& lang : Localization::Languages())
    for (auto& [k, v] : keys.items()) {
      std::string t = Localization::Get(k, lang);
      EXPECT_FALSE(t.empty()) << lang << " " << k;
      if (lang != "English") {
        EXPECT_NE(t, v.get<std::string>()) << lang << " lacks " << k;
      }
    }
}

}  // namespace
}  // namespace nest
