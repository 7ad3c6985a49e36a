// The phone's back key in the level scene: the open dialog first, then the menu.
#include <gtest/gtest.h>

#include "level/level_support.h"

using namespace nest;
using namespace nest::test;

TEST(LevelBackKey, ClosesTheOpenDialogFirstThenLeavesForTheMenu) {
  LevelScene s(2);
  s.g.Step(0.5f);  // the opening fade
  // Settings open: the key closes only the panel.
  s.cc()->OpenCloseSetting(true);
  s.g.Step(0.6f);
  ASSERT_TRUE(s.Shown("Expand/SettingPanel"));
  s.g.Key("Escape");
  s.g.Step(0.6f);
  EXPECT_FALSE(s.Shown("Expand/SettingPanel"));
  EXPECT_EQ(SceneManager::GetActiveScene().name, "Rope");
  // The skip dialog likewise.
  s.cc()->SkipPanel(true);
  s.g.Step(0.6f);
  ASSERT_TRUE(s.Shown("Expand/SkipPanel"));
  s.g.Key("Escape");
  s.g.Step(0.6f);
  EXPECT_FALSE(s.Shown("Expand/SkipPanel"));
  EXPECT_EQ(SceneManager::GetActiveScene().name, "Rope");
  // Nothing open: to the menu behind the transition, once however often pressed.
  s.g.Key("Escape");
  s.g.Key("Escape");
  s.g.Step(1.4f);
  EXPECT_EQ(SceneManager::GetActiveScene().name, "Rope");
  s.g.Step(0.3f);
  EXPECT_EQ(SceneManager::GetActiveScene().name, "Menu");
}

// Frame numbers start again with every engine run; what the settings panel
// remembers of the back key must start again with them.
TEST(LevelBackKey, ClosesTheSettingsAtTheSameFrameInTheNextRun) {
  auto escapeAtFrame70 = [] {
    LevelScene s(2);
    s.cc()->OpenCloseSetting(true);
    s.g.Frames(69 - Time::frameCount);
    EXPECT_TRUE(s.Shown("Expand/SettingPanel"));
    s.g.Key("Escape");  // taken at frame 70
    s.g.Step(0.6f);
    return s.Shown("Expand/SettingPanel");
  };
  EXPECT_FALSE(escapeAtFrame70()) << "first run";
  EXPECT_FALSE(escapeAtFrame70()) << "second run";
}
