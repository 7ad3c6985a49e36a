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
#include "platform/render_strip.h"
#include "rope/use_line_renderer.h"
#include "support/harness.h"

using namespace nest;
using namespace nest::test;

namespace {

// A level tree as a level file writes it: a hook and the egg 1.5 under it
// on a rope from `chain` (none: the field left out).
std::string LevelText(const std::string& chain, float eggY = 1.8f) {
  std::string rope = R"({"type": "LevelRope", "pointA": "Hook", "pointB": "Egg")";
  if (!chain.empty()) rope += R"(, "chainObject": {"template": ")" + chain + R"("})";
  rope += "}";
  return R"({"name": "Level", "children": [
    {"template": "Obstacles/Hook", "name": "Hook", "position": [0, 3.3, 0]},
    {"template": "Obstacles/Egg", "name": "Egg", "position": [0, )" +
         std::to_string(eggY) + R"(, 0]},
    {"name": "Rope", "components": [)" +
         rope + "]}]}";
}

struct Outcome {
  int links = 0;      // links the rope was built with
  int breakable = 0;  // of them, carrying a Breakable
  bool snapped = false;
  float eggY = 0;
  std::string material;  // what the rope is drawn with
};

// Plays the tree with the level scene's physics (rope links pass through
// the egg). At `kickAt` the egg is given `kick` units/s sideways, as a gust
// or a hard swing would.
Outcome Play(const std::string& chain, float kickAt, float kick, float seconds) {
  Game g;
  g.EmptyScene();
  // As in the level scene: the end links sit inside the egg they hold.
  Physics2D::IgnoreLayerCollision(LayerMask::NameToLayer("Rope"), LayerMask::NameToLayer("Egg"));
  std::string file = MakeTempDir("nest-breakable-level") + "/level.json";
  std::ofstream(file) << LevelText(chain);
  auto tpl = BuildTemplateFile(file, "Level/test");
  GameObject& level = Instantiate(*tpl, Vector3(0, 0, 0), Quaternion(1, 0, 0, 0));
  LevelRope::BuildAll(level);
  Outcome o;
  Transform* rope = level.transform().Find("Rope");
  Transform* egg = level.transform().Find("Egg");
  if (!rope || !egg) return o;
  o.links = rope->childCount();
  // Held by reference: a link that lets go is set aside out of the rope.
  std::vector<Ref<Breakable>> links;
  for (Breakable* b : rope->gameObject().GetComponentsInChildren<Breakable>()) links.emplace_back(b);
  o.breakable = int(links.size());
  if (auto* line = rope->gameObject().GetComponent<UseLineRenderer>(); line && line->ropeMaterial)
    o.material = line->ropeMaterial->name;
  g.Step(kickAt);
  if (kick != 0) egg->GetComponent<Rigidbody2D>()->SetVelocity({kick, 0});
  g.Step(seconds - kickAt);
  // A link that let go of the next (`broken` also marks the end links,
  // which have no hinge to test).
  for (auto& r : links)
    if (Breakable* b = r.get(); b && b->joint && !b->joint->enabled()) o.snapped = true;
  o.eggY = egg->position().y;
  EXPECT_FALSE(g.LogContains("LevelRope 'Rope'")) << "the rope is built without complaint";
  return o;
}

struct Case {
  const char* name;
  const char* chain;
  float kickAt, kick;
  bool snaps;
};

class BreakableLevelRope : public ::testing::TestWithParam<Case> {};

TEST_P(BreakableLevelRope, SnapsOnlyWhenBreakableAndSwungHard) {
  const Case& c = GetParam();
  Outcome o = Play(c.chain, c.kickAt, c.kick, 6);
  ASSERT_GT(o.links, 10);
  EXPECT_EQ(o.breakable > 0, std::string(c.chain) == "Rope/breakable_chain");
  EXPECT_EQ(o.material, o.breakable > 0 ? "Rope/breakable_rope" : "Rope/rope") << "a rope that can snap looks it";
  EXPECT_EQ(o.snapped, c.snaps);
  // A snapped rope lets the egg fall; a whole one keeps it about a rope's
  // length under the hook.
  if (c.snaps)
    EXPECT_LT(o.eggY, 0.f);
  else
    EXPECT_GT(o.eggY, 1.f);
}

INSTANTIATE_TEST_SUITE_P(Ropes, BreakableLevelRope,
                         ::testing::Values(Case{"BreakableAtRest", "Rope/breakable_chain", 0, 0, false},
                                           Case{"BreakableSwungHard", "Rope/breakable_chain", 4, 6, true},
                                           Case{"BreakableSwungGently", "Rope/breakable_chain", 4, 1, false},
                                           // Settling, a rope allows a little more bend, but not a jerk.
                                           Case{"BreakableSwungHardWhileSettling", "Rope/breakable_chain", 1, 6, true},
                                           Case{"BreakableSwungGentlyWhileSettling", "Rope/breakable_chain", 1, 1,
                                                false},
                                           Case{"PlainSwungHard", "", 4, 6, false},
                                           Case{"ExplicitPlainSwungHard", "Rope/chain", 4, 6, false}),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// A template that cannot make a rope (no hinge) is named in the log and the
// plain chain is tied instead.
TEST(BreakableLevelRopeErrors, TemplateWithoutHingeTiesThePlainChain) {
  Game g;
  g.EmptyScene();
  std::string file = MakeTempDir("nest-breakable-level") + "/level.json";
  std::ofstream(file) << LevelText("Obstacles/Hook");
  auto tpl = BuildTemplateFile(file, "Level/test");
  GameObject& level = Instantiate(*tpl, Vector3(0, 0, 0), Quaternion(1, 0, 0, 0));
  EXPECT_EQ(LevelRope::BuildAll(level), 1);
  EXPECT_TRUE(g.LogContains("LevelRope 'Rope': chainObject 'Hook' has no HingeJoint2D; tying the plain chain"));
  Transform* rope = level.transform().Find("Rope");
  ASSERT_NE(rope, nullptr);
  EXPECT_GT(rope->childCount(), 10);
  EXPECT_TRUE(rope->gameObject().GetComponentsInChildren<Breakable>().empty());
}

// A breakable rope too long to settle without snapping is named at load;
// a plain one of that length is fine.
TEST(BreakableLevelRopeErrors, LongBreakableRopeIsNamed) {
  for (const char* chain : {"Rope/breakable_chain", ""}) {
    Game g;
    g.EmptyScene();
    std::string file = MakeTempDir("nest-breakable-level") + "/level.json";
    std::ofstream(file) << LevelText(chain, 1.0f);
    auto tpl = BuildTemplateFile(file, "Level/test");
    LevelRope::BuildAll(Instantiate(*tpl, Vector3(0, 0, 0), Quaternion(1, 0, 0, 0)));
    EXPECT_EQ(g.LogContains("LevelRope 'Rope': a breakable rope longer than 1.6 units snaps at rest while it settles"),
              std::string(chain) == "Rope/breakable_chain")
        << chain;
  }
}

}  // namespace
