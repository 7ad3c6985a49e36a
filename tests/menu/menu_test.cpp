#include <gtest/gtest.h>

#include <string>

#include "menu/level_select.h"
#include "menu/level_setting_panel.h"
#include "menu/loading.h"
#include "menu/menu.h"
#include "menu/scene_transition.h"
#include "platform/engine.h"
#include "platform/localization.h"
#include "platform/prefs.h"
#include "platform/scene.h"
#include "platform/ui.h"
#include "support/harness.h"

using namespace nest;

namespace {

const std::string kBoxes = "Canvas/Chapters/allChapter/";

class MenuScene : public ::testing::Test {
 protected:
  // The menu as the player meets it: loaded, and its box grown in (1 s).
  void Enter() {
    // A returning player: the first day's lottery (it opens in front of the menu) is behind them.
    if (!PlayerPrefs::HasKey("NewIn")) PlayerPrefs::SetInt("NewIn", 1);
    g.LoadScene("Menu");
    g.Step(1.1f);
  }
  std::string Active() { return SceneManager::GetActiveScene().name; }
  Menu& menu() { return *Menu::instence; }
  std::string TextOf(const std::string& path) {
    GameObject* o = g.Find(path);
    return o && o->GetComponent<Text>() ? o->GetComponent<Text>()->text : "<none>";
  }
  bool Interactable(const std::string& path) { return g.Find(path)->GetComponent<Button>()->interactable; }
  // The chapter box on show, as the player sees it: active at full size.
  int BoxOnShow() {
    int shown = -1;
    for (int i = 0; i < 3; ++i) {
      GameObject* b = g.Find(kBoxes + "Box" + std::to_string(i + 1));
      if (b->activeSelf() && b->transform().localScale.x > 0.99f) shown = shown < 0 ? i : 99;
    }
    return shown;
  }
  std::string Label(int box) { return TextOf(kBoxes + "Box" + std::to_string(box + 1) + "/Content/LevelText"); }
  bool BoxOpen(int box) {
    std::string b = kBoxes + "Box" + std::to_string(box + 1);
    return Interactable(b) && g.Find(b + "/Content/LevelText")->activeSelf() &&
           !g.Find(b + "/Content/lockBox")->activeSelf();
  }
  // Opens the level page of a chapter through its box.
  void OpenPage(int chapter) {
    GameObject* box = g.Find(kBoxes + "Box" + std::to_string(chapter));
    EventSystem::SetSelectedGameObject(box);
    menu().LevelChooseOnClick(true);
    g.Frames(2);
  }
  LevelSelect& LevelButton(int chapter, int position) {
    Transform& levels =
        g.Find("UICanva/ChooseLevelPanel/Page" + std::to_string(chapter) + "/Board/Levels")->transform();
    return *levels.GetChild(position).gameObject().GetComponent<LevelSelect>();
  }
  void Win(int level, int stars) {
    PlayerPrefs::SetString("Level" + std::to_string(level), "win");
    PlayerPrefs::SetInt("singleLevelStar" + std::to_string(level), stars);
  }

  test::Game g;
};

}  // namespace

TEST_F(MenuScene, LoadingCountsForThreeSecondsAndTheWakeUpAloneLetsTheMenuIn) {
  g.LoadScene("Loading");
  ASSERT_TRUE(Loading::instence);
  Loading& loading = *Loading::instence;
  Text& percent = *loading.loadingPercentageText;
  double start = Time::timeAsDouble;
  bool sawHalfway = false;
  while (percent.text != "100%" && Time::timeAsDouble - start < 5) {
    g.Frames(1);
    ASSERT_EQ(Active(), "Loading");
    ASSERT_FALSE(loading.op->allowSceneActivation);
    if (!sawHalfway && Time::timeAsDouble - start >= 1.5) {
      // The default easing (out-quad) is past the linear 50 % halfway through.
      int shown = std::stoi(percent.text);
      EXPECT_GT(shown, 60);
      EXPECT_LT(shown, 100);
      sawHalfway = true;
    }
  }
  EXPECT_GE(Time::timeAsDouble - start, 3.0);
  EXPECT_LT(Time::timeAsDouble - start, 3.1);
  // The wake-up plays with the menu held back.
  // Handles, not references: the loading scene goes away inside the loop.
  Ref<Animator> egg = loading.animator;
  Ref<Loading> held = Loading::instence;
  g.Frames(2);
  ASSERT_TRUE(egg);
  EXPECT_TRUE(egg->IsName("WakeUp"));
  EXPECT_EQ(g.Sounds().back(), "getUp");
  while (egg && egg->IsName("WakeUp")) {
    EXPECT_FALSE(held->op->allowSceneActivation);
    EXPECT_EQ(Active(), "Loading");
    g.Frames(1);
  }
  // Released in the frame the state was left, shown at its end.
  EXPECT_EQ(Active(), "Menu");
  ASSERT_TRUE(Menu::instence);
}

TEST_F(MenuScene, FreshStartEndsInTheMenuAndTheBoxStartPlaysLevelOneAfterTheTransition) {
  g.LoadScene("Loading");
  g.Step(6);
  ASSERT_EQ(Active(), "Menu");
  // The first day's lottery opens in front; the back key puts it aside.
  ASSERT_TRUE(g.Find("UICanva/DailyLotteryPanel")->activeSelf());
  g.Key("Escape");
  EXPECT_EQ(BoxOnShow(), 0);
  EXPECT_EQ(Label(0), "1-1");
  EXPECT_FALSE(Interactable("Canvas/Chapters/left"));
  EXPECT_TRUE(Interactable("Canvas/Chapters/right"));
  EXPECT_FALSE(BoxOpen(1));
  EXPECT_FALSE(BoxOpen(2));
  EXPECT_FALSE(PlayerPrefs::HasKey("ChickenNum"));
  EXPECT_EQ(TextOf("Canvas/StarBar/Count"), "0");

  g.Click(kBoxes + "Box1/Content/Play");
  EXPECT_EQ(PlayerPrefs::GetInt("nowLevel", 0), 1);
  Animator* curtain = SceneTransition::instence->animator.get();
  EXPECT_TRUE(curtain->isActiveAndEnabled());
  g.Step(1.4f);
  EXPECT_EQ(Active(), "Menu");
  g.Step(0.15f);
  EXPECT_EQ(Active(), "Rope");
}

TEST_F(MenuScene, FarmAndBackEachPlayTheCoverAndLoadAfterItsWait) {
  Enter();
  g.Click("Canvas/Farm");
  g.Step(1.4f);
  EXPECT_EQ(Active(), "Menu");
  g.Step(0.15f);
  ASSERT_EQ(Active(), "Build");
  // The new scene's own cover starts switched off.
  ASSERT_TRUE(SceneTransition::instence);
  EXPECT_FALSE(SceneTransition::instence->animator->enabled());
  g.Step(0.5f);
  // The phone's back key leads home too.
  g.Key("Escape");
  EXPECT_TRUE(SceneTransition::instence->animator->isActiveAndEnabled());
  g.Key("Escape");  // a second press changes nothing
  g.Step(1.45f);
  ASSERT_EQ(Active(), "Build");
  g.Step(0.1f);
  EXPECT_EQ(Active(), "Menu");
}

TEST_F(MenuScene, NewestLevelPicksTheBoxItsLabelAndWhatEachStartPlays) {
  struct Case {
    int last;
    int onShow;
    std::string label;
    int chickens;
    bool box2Open, box3Open;
    int startPlays[3];  // per box; 0: not checked (locked)
  };
  const Case cases[] = {
      {20, 0, "1-20", 2, true, false, {20, 0, 0}},
      {21, 1, "2-1", 2, true, false, {20, 21, 0}},
      {60, 2, "3-10", 3, true, true, {20, 50, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("LastLevel " + std::to_string(c.last));
    PlayerPrefs::SetInt("LastLevel", c.last);
    Enter();
    EXPECT_EQ(BoxOnShow(), c.onShow);
    EXPECT_EQ(Label(c.onShow), c.label);
    EXPECT_EQ(PlayerPrefs::GetInt("ChickenNum", 0), c.chickens);
    EXPECT_TRUE(BoxOpen(0));
    EXPECT_EQ(BoxOpen(1), c.box2Open);
    EXPECT_EQ(BoxOpen(2), c.box3Open);
    EXPECT_EQ(Interactable("Canvas/Chapters/left"), c.last > 20);
    EXPECT_EQ(Interactable("Canvas/Chapters/right"), c.onShow < 2);
    for (int box = 0; box < 3; ++box) {
      if (!c.startPlays[box]) continue;
      Enter();
      // Walk to the box with the arrows, as the player would.
      while (menu().chapterNum > box) menu().SwitchBoxChapter(0);
      while (menu().chapterNum < box) menu().SwitchBoxChapter(1);
      g.Step(1.6f);
      EXPECT_EQ(BoxOnShow(), box);
      g.Click(kBoxes + "Box" + std::to_string(box + 1) + "/Content/Play");
      EXPECT_EQ(PlayerPrefs::GetInt("nowLevel", 0), c.startPlays[box]) << "box " << box;
    }
  }
}

TEST_F(MenuScene, ArrowsClampAtTheEndsAndShowLockedBoxes) {
  Enter();
  menu().SwitchBoxChapter(0);
  EXPECT_EQ(menu().chapterNum, 0);
  EXPECT_FALSE(Interactable("Canvas/Chapters/left"));
  menu().SwitchBoxChapter(1);
  menu().SwitchBoxChapter(1);
  menu().SwitchBoxChapter(1);
  g.Step(1.6f);
  EXPECT_EQ(menu().chapterNum, 2);
  EXPECT_EQ(BoxOnShow(), 2);
  EXPECT_FALSE(Interactable("Canvas/Chapters/right"));
  EXPECT_TRUE(Interactable("Canvas/Chapters/left"));
  // Locked: on show, but its button does nothing.
  EXPECT_FALSE(BoxOpen(2));
  g.Click(kBoxes + "Box3/Content/Play");
  g.Step(2);
  EXPECT_EQ(Active(), "Menu");
}

TEST_F(MenuScene, LevelButtonsTakeTheirNumbersAndOpenOneAfterAnother) {
  Enter();
  OpenPage(1);
  EXPECT_TRUE(g.Find("UICanva/ChooseLevelPanel/Page1")->activeSelf());
  EXPECT_FALSE(g.Find("UICanva/ChooseLevelPanel/Page2")->activeSelf());
  EXPECT_EQ(LevelButton(1, 0).name(), "1");
  EXPECT_EQ(LevelButton(1, 19).name(), "20");
  EXPECT_EQ(LevelButton(1, 19).levelText->text, "20");
  // A fresh installation: level 1 alone.
  EXPECT_TRUE(LevelButton(1, 0).isSelect);
  EXPECT_FALSE(LevelButton(1, 1).isSelect);
  EXPECT_FALSE(LevelButton(1, 1).unLock->gameObject().activeSelf());

  // Chapter 2's first button is level 21, open once level 20 is won; a
  // passed level shows the passed face and its best stars.
  Win(20, 1);
  Win(21, 2);
  PlayerPrefs::SetInt("LastLevel", 22);
  Enter();
  g.Click(kBoxes + "Box2");
  g.Frames(2);
  ASSERT_TRUE(g.Find("UICanva/ChooseLevelPanel/Page2")->activeSelf());
  LevelSelect& first = LevelButton(2, 0);
  EXPECT_EQ(first.name(), "21");
  EXPECT_EQ(first.levelText->text, "1");
  EXPECT_TRUE(first.isSelect);
  EXPECT_EQ(first.unLock->overrideSprite, first.pass);
  EXPECT_TRUE(first.stars[1]->gameObject().activeSelf());
  EXPECT_FALSE(first.stars[2]->gameObject().activeSelf());
  LevelSelect& second = LevelButton(2, 1);
  EXPECT_EQ(second.name(), "22");
  EXPECT_TRUE(second.isSelect);
  EXPECT_EQ(second.unLock->overrideSprite, nullptr);
  EXPECT_FALSE(LevelButton(2, 2).isSelect);

  g.Click("UICanva/ChooseLevelPanel/Page2/Board/Levels/22/UnLock");
  EXPECT_EQ(PlayerPrefs::GetInt("nowLevel", 0), 22);
  g.Step(1.55f);
  EXPECT_EQ(Active(), "Rope");
}

TEST_F(MenuScene, ChapterStarPercentRoundsToWholeNumbers) {
  struct Case {
    int levels, starsEach;
    std::string shown;
  } cases[] = {{15, 3, "75%"}, {7, 1, "12%"}, {0, 0, "0%"}};
  for (const Case& c : cases) {
    for (int l = 1; l <= 20; ++l)
      PlayerPrefs::SetInt("singleLevelStar" + std::to_string(l), l <= c.levels ? c.starsEach : 0);
    g.LoadScene("Menu");
    OpenPage(1);
    EXPECT_EQ(TextOf("UICanva/ChooseLevelPanel/Page1/Board/StarRow/Percent"), c.shown);
  }
}
