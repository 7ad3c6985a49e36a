// Every level is won by its recorded replay, and the three-star replays
// collect three stars.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/runner.h"
#include "level/level_rope.h"
#include "level/level_support.h"
#include "platform/time.h"

using namespace nest;
using namespace nest::test;

namespace {

struct ReplayResult {
  std::string level;  // "Level" + n
  int stars = -1;     // best stars stored for the level
  bool loaded = false;
  int expected = 0;    // the stars the replay promises
  float worstGap = 0;  // the widest joint gap of the level's ropes at any time
};

std::string ReplayDir() { return std::string(NEST_TEST_DIR) + "/replays"; }

// Plays one replay from start to end in a Game of its own. The file is read twice over: as JSON
// for prefs, seconds and stars, and by ParseInputScript for the events. Progress is read back
// before the Game goes out of scope.
ReplayResult Play(int n, const std::string& file) {
  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  nlohmann::json j = nlohmann::json::parse(ss.str());
  std::vector<ScriptEvent> events;
  std::string err;
  EXPECT_TRUE(ParseInputScript(ss.str(), events, err)) << err;
  Game g;
  progress::NowLevel.Set(n);
  // What the replay's player owned, such as bubble tools in stock.
  nlohmann::json owned = j.value("prefs", nlohmann::json::object());
  for (auto& [key, value] : owned.items()) {
    // Prefs are written before LoadScene so that the scene starts with them. Values that are
    // neither integers nor strings are passed over.
    if (value.is_number_integer())
      PlayerPrefs::SetInt(key, value.get<int>());
    else if (value.is_string())
      PlayerPrefs::SetString(key, value.get<std::string>());
  }
  SceneManager::LoadScene("Rope");
  InputScriptPlayer player(events);
  double seconds = j.value("seconds", 10.0);
  ReplayResult r;
  r.expected = j.value("stars", 0);
  // Runs the full length at 60 frames a second, 600 frames for the default 10 seconds, with no
  // early stop on a win.
  for (int f = 0; f < int(seconds * 60); ++f) {
    // The player gets the time one frame ahead, so an event is delivered before the frame it falls
    // in.
    player.BeforeFrame(Time::timeAsDouble + 1.0 / 60.0);
    Engine::Get().RunFrame(1.f / 60.f);
    if (f == 1) r.loaded = CanvaControl::instence && CanvaControl::instence->levelInstantiate;
    // The ropes are sampled every fifth frame, 12 times a second, inactive ones included.
    if (f % 5 == 0 && CanvaControl::instence)
      if (GameObject* l = CanvaControl::instence->levelInstantiate.get())
        for (LevelRope* rope : l->GetComponentsInChildren<LevelRope>(true))
          r.worstGap = std::max(r.worstGap, WorstGap(rope->gameObject()));
  }
  r.level = progress::Level(n).Get();
  // With no stars stored this gives 0, so the -1 default does not outlive a completed run.
  r.stars = progress::SingleLevelStar(n).Get(0);
  return r;
}

}  // namespace

class Replays : public ::testing::TestWithParam<int> {};

TEST_P(Replays, WinTheLevel) {
  int n = GetParam();
  std::string base = ReplayDir() + "/level-" + std::to_string(n);
  ASSERT_TRUE(std::filesystem::exists(base + ".json")) << "every level ships with a winning replay";
  ReplayResult r = Play(n, base + ".json");
  EXPECT_TRUE(r.loaded);
  EXPECT_EQ(r.level, "win");
  // The promise is a lower bound; a replay without "stars" promises 0.
  EXPECT_GE(r.stars, r.expected);
  EXPECT_LT(r.worstGap, 0.02f) << "a rope stretched";
  // The three-star replay is optional, unlike the winning one.
  if (std::filesystem::exists(base + "-3star.json")) {
    ReplayResult s = Play(n, base + "-3star.json");
    EXPECT_EQ(s.level, "win");
    EXPECT_EQ(s.stars, 3);
  }
}

// The cases come from ExistingLevels(), so a level added without a replay fails the exists check
// above.
INSTANTIATE_TEST_SUITE_P(Levels, Replays, ::testing::ValuesIn(ExistingLevels()),
                         [](const auto& i) { return "Level" + std::to_string(i.param); });
