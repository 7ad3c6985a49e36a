// One process, many engine runs: what a run names or counts is its own.
#include <gtest/gtest.h>

#include "platform/object.h"
#include "platform/scene.h"
#include "support/harness.h"

using namespace nest;
using namespace nest::test;

TEST(EngineRuns, LayerNamesAreTheRunsOwn) {
  {
    Game g(EngineFixture());  // its configuration names layers 8 to 11
    EXPECT_EQ(LayerMask::NameToLayer("Chicken"), 11);
  }
  GameOptions physics;
  physics.assetRoot = NEST_TEST_DIR "/fixtures/physics";  // layers 8 and 9 only
  Game g(physics);
  EXPECT_EQ(LayerMask::NameToLayer("Egg"), 9);
  EXPECT_EQ(LayerMask::NameToLayer("Chicken"), -1);
  EXPECT_EQ(LayerMask::NameToLayer("UI"), 5) << "the built-in layers stay";
}

// The scene build list is the game's data: its order is the build indices
// the game relies on (the level scene is 2). A damaged list is reported and
// leaves no scenes, and a load by name then says so.
TEST(SceneBuildList, ComesFromTheAssetsConfiguration) {
  {
    Game g;
    EXPECT_EQ(SceneManager::sceneCountInBuildSettings(), 4);
    EXPECT_EQ(SceneManager::BuildIndexOf("Loading"), 0);
    EXPECT_EQ(SceneManager::BuildIndexOf("Rope"), 2);
    EXPECT_EQ(SceneManager::BuildIndexOf("Build"), 3);
  }
  std::string root = MakeTempDir("nest-assets");
  WriteBytes(root + "/config/scenes.json", "{\"scenes\": [\"Menu\", 7]}");
  GameOptions o;
  o.assetRoot = root;
  {
    Game g(o);
    EXPECT_TRUE(g.LogContains("config/scenes.json is malformed"));
    EXPECT_EQ(SceneManager::sceneCountInBuildSettings(), 0);
    g.LoadScene("Menu");
    EXPECT_TRUE(g.LogContains("Scene 'Menu' couldn't be loaded because it has not been added to the build list"));
  }
  RemoveTree(root);
}
