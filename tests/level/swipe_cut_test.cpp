// Swipes across a level's rope that once went through without cutting: a
// link swaying into the cutter at the very end of a physics step was never
// seen touching it, and the cutter had moved on by the next step.
#include <gtest/gtest.h>

#include "level/level_support.h"

using namespace nest;
using namespace nest::test;

TEST(SwipeCut, SwipesAcrossTheHangingRopeOfLevel18AlwaysCut) {
  const char* scripts[] = {
      R"({"events": [{"t": 0.51, "swipe": {"from": [-0.2743, 2.5628], "to": [0.9257, 2.5517], "duration": 0.1}}]})",
      R"({"events": [{"t": 2.11, "swipe": {"from": [-0.3531, 2.5577], "to": [0.8466, 2.5847], "duration": 0.1}}]})",
  };
  for (const char* script : scripts) {
    SCOPED_TRACE(script);
    LevelScene s(18);
    std::vector<ScriptEvent> events;
    std::string err;
    ASSERT_TRUE(ParseInputScript(script, events, err)) << err;
    PlayInput(events, 3.0);
    EXPECT_TRUE(s.g.LogContains("切割的是：Rope1"));
  }
}
