// Level ropes tied from a chosen link template: the breakable chain snaps
// on a hard swing of the game's egg and holds one hanging at rest.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "level/level_rope.h"
#include "platform/data.h"
#include "platform/physics.h"
#include "platform/scene.h"
#include "rope/breakable.h"
#include "support/harness.h"

using namespace nest;
using namespace nest::test;

namespace {

// A level tree as a level file writes it: a hook, the egg `angle` degrees
// out from under it on a 1.5-unit rope, and the rope from `chain` (none:
// the field left out).
std::string LevelText(float angle, const std::string& chain) {
  float r = 1.5f, a = angle * 3.14159265f / 180.f;
  std::string rope = R"({"type": "LevelRope", "pointA": "Hook", "pointB": "Egg")";
  if (!chain.empty()) rope += R"(, "chainObject": {"template": ")" + chain + R"("})";
  rope += "}";
  return R"({"name": "Level", "children": [
    {"template": "Obstacles/Hook", "name": "Hook", "position": [0, 3, 0]},
    {"template": "Obstacles/Egg", "name": "Egg", "position": [)" +
         std::to_string(r * std::sin(a)) + ", " + std::to_string(3 - r * std::cos(a)) + R"(, 0]},
    {"name": "Rope", "components": [)" +
         rope + "]}]}";
}

struct Outcome {
  int links = 0;      // links the rope was built with
  int breakable = 0;  // of them, carrying a Breakable
  bool snapped = false;
  float eggY = 0;
};

Outcome Play(Game& g, float angle, const std::string& chain, float seconds) {
  std::string file = MakeTempDir("nest-breakable-level") + "/level.json";
  std::ofstream(file) << LevelText(angle, chain);
  auto tpl = BuildTemplateFile(file, "Level/test");
  GameObject& level = Instantiate(*tpl, Vector3(0, 0, 0), Quaternion(1, 0, 0, 0));
  LevelRope::BuildAll(level);
  Outcome o;
  GameObject* rope = level.transform().Find("Rope") ? &level.transform().Find("Rope")->gameObject() : nullptr;
  if (!rope) return o;
  o.links = rope->transform().childCount();
  o.breakable = int(rope->GetComponentsInChildren<Breakable>().size());
  // Held by reference: a link that lets go is set aside out of the rope.
  std::vector<Ref<Breakable>> links;
  for (Breakable* b : rope->GetComponentsInChildren<Breakable>()) links.emplace_back(b);
  g.Step(seconds);
  // A link that let go of the next (`broken` also marks the end links,
  // which have no hinge to test).
  for (auto& r : links)
    if (Breakable* b = r.get(); b && b->joint && !b->joint->enabled()) o.snapped = true;
  o.eggY = level.transform().Find("Egg")->position().y;
  return o;
}

struct Case {
  const char* name;
  float angle;
  const char* chain;
  bool snaps;
};

class BreakableLevelRope : public ::testing::TestWithParam<Case> {};

TEST_P(BreakableLevelRope, SnapsOnlyWhenBreakableAndSwungHard) {
  const Case& c = GetParam();
  Game g;
  g.EmptyScene();
  Outcome o = Play(g, c.angle, c.chain, 4);
  ASSERT_GT(o.links, 10);
  EXPECT_EQ(o.breakable > 0, std::string(c.chain) == "Rope/breakable_chain");
  EXPECT_EQ(o.snapped, c.snaps);
  // A snapped rope lets the egg fall; a whole one keeps it about a rope's
  // length under the hook.
  if (c.snaps)
    EXPECT_LT(o.eggY, 0.f);
  else
    EXPECT_GT(o.eggY, 1.f);
}

INSTANTIATE_TEST_SUITE_P(Ropes, BreakableLevelRope,
                         ::testing::Values(Case{"BreakableAtRest", 0, "Rope/breakable_chain", false},
                                           Case{"BreakableSwungFrom60", 60, "Rope/breakable_chain", true},
                                           Case{"BreakableSwungFrom10", 10, "Rope/breakable_chain", false},
                                           Case{"PlainSwungFrom60", 60, "", false},
                                           Case{"ExplicitPlainFrom60", 60, "Rope/chain", false}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// A template that cannot make a rope (no hinge) is named in the log and the
// plain chain is tied instead.
TEST(BreakableLevelRopeErrors, TemplateWithoutHingeTiesThePlainChain) {
  Game g;
  g.EmptyScene();
  Outcome o = Play(g, 0, "Obstacles/Hook", 1);
  EXPECT_TRUE(g.LogContains("LevelRope 'Rope': chainObject"));
  EXPECT_TRUE(g.LogContains("has no HingeJoint2D; tying the plain chain"));
  EXPECT_GT(o.links, 10);
  EXPECT_EQ(o.breakable, 0);
}

}  // namespace
