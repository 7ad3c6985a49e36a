/*
 * Drives the settings panel of the menu and the one used in levels through a simulated game, and
 * checks language, label text, visibility and board size. A typical test stores its preferences
 * and language first, loads a scene, acts by click, key or direct call, then steps the clock
 * before looking, because the panels grow and shrink over time. The order matters: the menu
 * settles its language and label while loading.
 */
#include <gtest/gtest.h>

#include <string>

#include "menu/level_setting_panel.h"
#include "menu/menu.h"
#include "platform/engine.h"
#include "platform/localization.h"
#include "platform/prefs.h"
#include "platform/scene.h"
#include "platform/ui.h"
#include "support/harness.h"

using namespace nest;

namespace {

const std::string kPanel = "UICanva/SettingPanel";

class Settings : public ::testing::Test {
 protected:
  // Writes NewIn only when the key is absent, so a test that stored 0 beforehand still gets the
  // first-day behaviour.
  void EnterMenu() {
    // A returning player: the first day's lottery (it opens in front of the menu) is behind them.
    if (!PlayerPrefs::HasKey("NewIn")) PlayerPrefs::SetInt("NewIn", 1);
    g.LoadScene("Menu");
    // Outlasts the one second in which the menu's box grows in.
    g.Step(1.1f);
  }
  std::string LabelText() { return g.Find(kPanel + "/SettingBoard/LanguageRow/Label")->GetComponent<Text>()->text; }
  // Stays true while the board shrinks, so a closing panel has to be told from an open one by
  // BoardScale.
  bool PanelShown(const std::string& p = kPanel) { return g.Find(p)->activeSelf(); }
  float BoardScale(const std::string& p = kPanel) { return g.Find(p + "/SettingBoard")->transform().localScale.x; }
  // The level scene's panel as the level scene places it, under "Expand".
  LevelSettingPanel& SpawnLevelPanel() {
    GameObject& root = GameObject::Create("Expand");
    GameObject& panel = g.Spawn("UI/LevelSettingPanel");
    panel.transform().SetParent(&root.transform(), false);
    // Gives the new panel a frame to run before a test uses it. The scene owns the panel, so the
    // returned reference is good only until another scene loads.
    g.Frames(1);
    return *panel.GetComponent<LevelSettingPanel>();
  }
  test::Game g;
};

}  // namespace

TEST_F(Settings, MenuLanguageArrowsWrapOverFourLanguagesFromIndexZero) {
  PlayerPrefs::SetInt("NewIn", 1);
  Localization::SetCurrentLanguage("Arabic");
  EnterMenu();
  EXPECT_EQ(LabelText(), "بالعربية");
  Menu& m = *Menu::instence;
  // The index starts at 0 whatever the language: "next" from Arabic is Chinese.
  m.SetLanguage(1);
  EXPECT_EQ(Localization::CurrentLanguage(), "Chinese");
  EXPECT_EQ(LabelText(), "简体中文");
  // From index 1 the first step back reaches 0, English, and the second wraps to the last index,
  // 3.
  m.SetLanguage(0);
  m.SetLanguage(0);
  EXPECT_EQ(Localization::CurrentLanguage(), "ChineseTraditional");
  EXPECT_EQ(LabelText(), "繁體中文");
  m.SetLanguage(7);  // not an arrow: nothing moves
  EXPECT_EQ(Localization::CurrentLanguage(), "ChineseTraditional");
  m.SetLanguage(1);
  EXPECT_EQ(Localization::CurrentLanguage(), "English");
  // Texts follow the language at once.
  m.SetLanguage(1);
  EXPECT_EQ(g.Find("Canvas/Chapters/allChapter/Box1/Content/Title")->GetComponent<Text>()->text,
            Localization::Get("Chapter1", "Chinese"));
}

TEST_F(Settings, MenuStartLabelNamesTheCurrentLanguage) {
  PlayerPrefs::SetInt("NewIn", 1);
  // The same game reloads the menu for each language; NewIn at 1 keeps the load from switching to
  // English.
  for (auto [lang, label] : {std::pair{"ChineseTraditional", "繁體中文"}, std::pair{"Chinese", "简体中文"},
                             std::pair{"English", "English"}, std::pair{"Arabic", "بالعربية"}}) {
    Localization::SetCurrentLanguage(lang);
    EnterMenu();
    EXPECT_EQ(LabelText(), label) << lang;
    EXPECT_EQ(Localization::CurrentLanguage(), lang);
  }
  // Until the first lottery is collected the menu opens in English.
  PlayerPrefs::SetInt("NewIn", 0);
  Localization::SetCurrentLanguage("Arabic");
  EnterMenu();
  EXPECT_EQ(Localization::CurrentLanguage(), "English");
  EXPECT_EQ(LabelText(), "English");
}

TEST_F(Settings, MenuPanelPopsInAndStaysVisibleWhileItShrinks) {
  EnterMenu();
  g.Click("Canvas/SettingsButton");
  EXPECT_TRUE(PanelShown());
  // Samples the growth midway; the next step brings the total to 0.55 s, when it must be complete.
  g.Step(0.25f);
  EXPECT_GT(BoardScale(), 0.5f);
  g.Step(0.3f);
  EXPECT_FLOAT_EQ(BoardScale(), 1);
  // The toggles show the stored switches.
  EXPECT_TRUE(g.Find(kPanel + "/SettingBoard/Music/Toggle/On")->activeSelf());
  EXPECT_FALSE(g.Find(kPanel + "/SettingBoard/Music/Toggle/Off")->activeSelf());

  g.Click(kPanel + "/SettingBoard/Close");
  g.Step(0.4f);
  EXPECT_TRUE(PanelShown());
  EXPECT_LT(BoardScale(), 1);
  g.Step(0.15f);
  EXPECT_FALSE(PanelShown());
  EXPECT_FLOAT_EQ(BoardScale(), 0);

  // Opened again while still shrinking: it stays open.
  Menu& m = *Menu::instence;
  m.OpenCloseSetting(true);
  g.Step(0.6f);
  m.OpenCloseSetting(false);
  g.Step(0.2f);
  // Reopens 0.2 s into the shrink. The check comes 0.8 s after the close, past the point where an
  // uninterrupted close hides the panel, so a leftover hide would show up here.
  m.OpenCloseSetting(true);
  g.Step(0.6f);
  EXPECT_TRUE(PanelShown());
  EXPECT_FLOAT_EQ(BoardScale(), 1);
}

TEST_F(Settings, BackKeyClosesTheTopPanelThenAsksBeforeQuitting) {
  EnterMenu();
  Menu& m = *Menu::instence;
  m.OpenCloseSetting(true);
  g.Step(0.6f);
  g.Key("Escape");
  g.Step(0.6f);
  EXPECT_FALSE(PanelShown());
  EventSystem::SetSelectedGameObject(nullptr);
  m.LevelChooseOnClick(true);
  g.Key("Escape");
  EXPECT_FALSE(g.Find("UICanva/ChooseLevelPanel")->activeSelf());
  // Also proves that the level page was open: otherwise the previous press would have raised the
  // quit panel and this one would have closed it.
  g.Key("Escape");
  ASSERT_TRUE(g.Find("UICanva/QuitPanel")->activeSelf());
  g.Key("Escape");
  EXPECT_FALSE(g.Find("UICanva/QuitPanel")->activeSelf());
  EXPECT_FALSE(Engine::Get().quitRequested);
  g.Key("Escape");
  g.Click("UICanva/QuitPanel/Board/Yes");
  EXPECT_TRUE(Engine::Get().quitRequested);
  // The engine is reached through a static accessor, so the flag is cleared rather than left set
  // for whatever runs next.
  Engine::Get().quitRequested = false;
}

TEST_F(Settings, LevelPanelWrapsOverThreeLanguagesAndTakesTheBackKey) {
  PlayerPrefs::SetInt("NewIn", 1);
  g.LoadScene("Build");  // any scene with a sound player
  Localization::SetCurrentLanguage("Arabic");
  LevelSettingPanel& p = SpawnLevelPanel();
  Text& label = *p.setLanguageText;
  p.SetLanguage(1);
  EXPECT_EQ(Localization::CurrentLanguage(), "Chinese");
  // Two steps back from Chinese pass English and wrap to Arabic, the end of this shorter ring; the
  // menu's ring ends in ChineseTraditional.
  p.SetLanguage(0);
  p.SetLanguage(0);
  EXPECT_EQ(Localization::CurrentLanguage(), "Arabic");
  EXPECT_EQ(label.text, "بالعربية");
  p.SetLanguage(1);
  EXPECT_EQ(Localization::CurrentLanguage(), "English");

  EXPECT_FALSE(LevelSettingPanel::OwnsBack());
  p.OpenCloseSetting(true);
  g.Step(0.6f);
  EXPECT_TRUE(p.gameObject().activeSelf());
  EXPECT_FLOAT_EQ(p.transform().Find("SettingBoard")->localScale.x, 1);
  EXPECT_TRUE(LevelSettingPanel::OwnsBack());
  g.Key("Escape");
  EXPECT_TRUE(LevelSettingPanel::OwnsBack());  // shrinking
  g.Step(0.6f);
  EXPECT_FALSE(p.gameObject().activeSelf());
  EXPECT_FALSE(LevelSettingPanel::OwnsBack());
  // The farm placeholder took the same key: its way home.
  g.Step(1.6f);
  // By now 2.2 s have passed since the key press, beyond the cover's wait of about 1.5 s. The
  // panel went away with its scene, so p must not be used from here on.
  EXPECT_EQ(SceneManager::GetActiveScene().name, "Menu");
}
