// One process, many engine runs: what a run names or counts is its own.
#include <gtest/gtest.h>

#include "platform/object.h"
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
