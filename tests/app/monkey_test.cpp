// Random taps, swipes and back presses on the real game, headless: whatever
// a player (or a child) does, the game keeps running and logs no error.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "level/level_support.h"
#include "level/progress.h"
#include "menu/menu.h"
#include "platform/log.h"
#include "platform/scene.h"

using namespace nest;
using namespace nest::test;

namespace {

// A seeded script of presses all over the screen, some of them swipes, now
// and then the back key.
std::vector<ScriptEvent> RandomInput(unsigned seed, double seconds) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> x(-2.8f, 2.8f), y(-5.f, 5.f), gap(0.15f, 1.2f), len(0.05f, 0.4f);
  std::uniform_int_distribution<int> kind(0, 19);
  std::vector<ScriptEvent> out;
  for (double t = 1.0; t < seconds; t += gap(rng)) {
    ScriptEvent e;
    e.t = t;
    int k = kind(rng);
    if (k < 11) {
      e.kind = ScriptEvent::Tap;
      e.x = x(rng), e.y = y(rng);
    } else if (k < 19) {
      e.kind = ScriptEvent::Swipe;
      e.x = x(rng), e.y = y(rng), e.x2 = x(rng), e.y2 = y(rng);
      e.duration = len(rng);
    } else {
      e.kind = ScriptEvent::Key;
      e.key = "Escape";
    }
    out.push_back(e);
  }
  return out;
}

std::vector<std::string> Errors() {
  std::vector<std::string> out;
  for (const LogLine& l : Debug::Lines())
    if (l.level == LogLevel::Error) out.push_back(l.text);
  return out;
}

// Taps all over the menu and now and then the back key, with a panel kept
// open: `reopen` opens it again whenever it has closed, and `act` may take a
// draw of its own (kinds 1 and up) instead of a tap.
void TapAroundAnOpenPanel(Game& g, const std::string& panel, unsigned seed, int steps, int kinds,
                          const std::function<void()>& reopen, const std::function<bool(int)>& act = {}) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> x(-2.8f, 2.8f), y(-4.5f, 4.5f);
  std::uniform_int_distribution<int> kind(0, kinds - 1);
  for (int i = 0; i < steps; ++i) {
    GameObject* p = g.Find(panel);
    ASSERT_NE(p, nullptr);
    if (!p->activeSelf()) reopen();
    int k = kind(rng);
    if (k == 0)
      g.Key("Escape");
    else if (!(act && act(k)))
      g.Tap({x(rng), y(rng)});
    g.Step(0.1f);
    if (SceneManager::GetActiveScene().name != "Menu") break;  // a tap behind the panel left the menu
  }
}
}  // namespace

class MonkeyLevel : public ::testing::TestWithParam<int> {};

TEST_P(MonkeyLevel, RandomInputOnALevelLogsNoError) {
  int level = GetParam();
  LevelScene s(level);
  PlayInput(RandomInput(1000u + unsigned(level), 20.0), 20.0);
  EXPECT_EQ(Errors(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Levels, MonkeyLevel, ::testing::ValuesIn(ExistingLevels()),
                         [](const auto& i) { return "Level" + std::to_string(i.param); });

// From the loading screen: the menu, its panels, the farm and the levels
// they lead to.
TEST(Monkey, RandomInputFromStartLogsNoError) {
  for (unsigned seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    Game g;
    SceneManager::LoadScene("Loading");
    PlayInput(RandomInput(seed, 60.0), 60.0);
    EXPECT_EQ(Errors(), std::vector<std::string>{});
  }
}

// Taps and back presses all over the open shop (reopened whenever a back
// press closed it), with stars and levels enough that every kind of entry
// is live: purchases, choices and greyed buttons log no error.
TEST(Monkey, RandomTapsOnTheOpenShopLogNoError) {
  Game g;
  progress::NewIn.Set(1);  // the first day's lottery would cover the shop
  progress::AllStar.Set(120);
  progress::LastLevel.Set(60);
  g.LoadScene("Menu");
  g.Step(1.1f);
  TapAroundAnOpenPanel(g, "UICanva/Shop/Plane", 7, 150, 25, [&] {
    if (!Menu::instence) return;
    Menu::instence->ShopOnClick(true);
    g.Step(0.6f);
  });
  EXPECT_EQ(Errors(), std::vector<std::string>{});
  EXPECT_GE(progress::AllStar.Get(), 0);
}

// Taps and back presses over the menu with the lottery open (reopened as a
// fresh opening whenever it closed), extra cards granted as the reward
// dispatch grants them: turning, collecting and the star offer log no error.
TEST(Monkey, RandomTapsOnTheOpenLotteryLogNoError) {
  Game g;
  g.LoadScene("Menu");
  g.Step(1.1f);
  TapAroundAnOpenPanel(
      g, "UICanva/DailyLotteryPanel", 11, 200, 20,
      [&] {
        progress::NewIn.Set(0);  // the next load opens a fresh lottery
        g.LoadScene("Menu");
        g.Step(1.1f);
      },
      [](int k) {
        if (!Menu::instence) return false;
        if (k == 1) Menu::instence->ReceiveOrAdAgain(true);
        if (k == 2) Menu::instence->AdGetStar();
        return k == 1 || k == 2;
      });
  // Unmatched rewards (an extra card with nothing to turn) are refused with a warning, not an error.
  EXPECT_EQ(Errors(), std::vector<std::string>{});
  EXPECT_GE(progress::AllStar.Get(), 0);
}

// Taps and swipes all over the farm (no back key: it would leave at once),
// with stars enough for every build and look and the feeding offered.
TEST(Monkey, RandomInputOnTheFarmLogsNoError) {
  for (unsigned seed : {21u, 22u}) {
    SCOPED_TRACE(seed);
    Game g;
    progress::AllStar.Set(400);
    progress::ChickenNum.Set(3);
    g.LoadScene("Build");
    std::vector<ScriptEvent> events;
    for (auto& e : RandomInput(seed, 40.0))
      if (e.kind != ScriptEvent::Key) events.push_back(e);
    PlayInput(events, 40.0);
    EXPECT_EQ(SceneManager::GetActiveScene().name, "Build");
    EXPECT_EQ(Errors(), std::vector<std::string>{});
    EXPECT_GE(progress::AllStar.Get(), 0);
  }
}
