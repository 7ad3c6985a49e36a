#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/log.h"
#include "rope/breakable.h"
#include "rope/components_fixture.h"
#include "rope/rope2d.h"
#include "rope/rope_fixture.h"

using namespace nest;
using namespace nest::test;

namespace {

// Two ropes of 14 breakable links (limit 1, 6 degrees): "Rope" swung from
// 60 degrees, "Calm" hanging still.
class BreakableScene : public ::testing::Test {
 protected:
  Game g{ComponentsFixture()};
  void SetUp() override {
    g.LoadScene("Breakable");
    for (const char* r : {"Rope", "Calm"})
      for (auto* b : Of(r)) all.emplace_back(b);
  }

  std::vector<Breakable*> Of(const std::string& rope) { return g.Find(rope)->GetComponentsInChildren<Breakable>(); }
  Breakable* Link(const std::string& rope, int n) {
    GameObject* o = g.Find(rope + "/chain " + std::to_string(n));
    return o ? o->GetComponent<Breakable>() : nullptr;
  }
  // Links that let go of the next one: set aside, so never destroyed (the
  // rest of a broken rope goes 0.1 s after the break).
  std::vector<Ref<Breakable>> all;
  int SetAside() const {
    int n = 0;
    for (auto& r : all)
      if (Breakable* b = r.get(); b && b->joint && !b->joint->enabled()) ++n;
    return n;
  }
  void Never(const std::string& rope) {
    for (auto* b : Of(rope)) b->breakAngle = b->breakDistance = 1000;
  }
  // New fields, taken up as the link is enabled again (its quiet second restarts).
  static void Set(Breakable& b, float angle, float distance, bool limit, int max) {
    b.breakAngle = angle;
    b.breakDistance = distance;
    b.limitBreakCount = limit;
    b.maxBreakCount = max;
    b.SetEnabled(false);
    b.SetEnabled(true);
  }
};

TEST_F(BreakableScene, HardSwingSnapsOneLinkCalmRopeHolds) {
  g.Step(4);
  EXPECT_EQ(SetAside(), 1);
  // The rest of the swung rope stays up, counting its one break.
  GameObject* rope = g.Find("Rope");
  ASSERT_NE(rope, nullptr);
  ASSERT_GT(ChildCount(rope), 0);
  for (auto* b : Of("Rope")) EXPECT_EQ(b->breakCount, 1) << b->name();
  EXPECT_LT(g.Find("Egg")->transform().position().y, -2.f);  // fell to the floor
  EXPECT_EQ(ChildCount(g.Find("Calm")), 14);
  EXPECT_NEAR(g.Find("CalmEgg")->transform().position().y, 1.3f, 0.1f);
  for (auto* b : Of("Calm")) {
    if (b->joint) {
      EXPECT_FALSE(b->broken) << b->name();
    }
  }
}

// The calm rope at rest has links 0.1007 apart and straight (0 degrees).
struct Row {
  const char* name;
  int link;  // 0: every link of the rope
  float angle, distance;
  bool limit;
  int max;
  int setAside;              // links set aside once the quiet second is over
  int ropeCount;             // then the break count of the rope's first link
  int withoutComponent = 0;  // a link of the rope made without the component
};

class BreakRows : public BreakableScene, public ::testing::WithParamInterface<Row> {};

TEST_P(BreakRows, AfterTheQuietSecond) {
  const Row& r = GetParam();
  Never("Rope");
  for (auto* b : Of("Calm")) Set(*b, 1000, 1000, r.limit, r.max);
  if (r.link)
    Set(*Link("Calm", r.link), r.angle, r.distance, r.limit, r.max);
  else
    for (auto* b : Of("Calm")) Set(*b, r.angle, r.distance, r.limit, r.max);
  if (r.withoutComponent) DestroyImmediate(*Link("Calm", r.withoutComponent));
  Ref<Breakable> first(Link("Calm", 1));

  g.Step(0.95f);
  EXPECT_EQ(SetAside(), 0) << "quiet for a second";
  g.Step(0.2f);
  EXPECT_EQ(SetAside(), r.setAside);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->breakCount, r.ropeCount);
  g.Step(1);
  EXPECT_EQ(SetAside(), r.setAside) << "nothing more breaks";
}

// Angle -1 is always exceeded; distance 0.1 is exceeded at rest.
const Row kRows[] = {
    // The first link breaks first and takes the rest of the rope down.
    {"LimitOneEveryLinkOver", 0, 1000, 0.1f, true, 1, 1, 1},
    // Then each piece breaks again at its top (the last link has no hinge).
    {"NoLimitEveryLinkOver", 0, 1000, 0.1f, false, 1, 13, 0},
    {"LimitThreeEveryLinkOver", 0, 1000, 0.1f, true, 3, 3, 1},
    {"BentOnly", 5, -1, 1000, true, 5, 1, 1},
    {"StretchedOnly", 5, 1000, 0.1f, true, 5, 1, 1},
    {"BentAndStretchedCountsTwice", 5, -1, 0.1f, true, 5, 1, 2},
    {"BentAndStretchedPastLimitOne", 5, -1, 0.1f, true, 1, 1, 2},
    {"LastHingedLinkHasNoAngleToTest", 13, -1, 1000, true, 5, 0, 0},
    {"MixedLinksSkipped", 5, 1000, 0.1f, true, 5, 1, 1, 3},
};
INSTANTIATE_TEST_SUITE_P(Calm, BreakRows, ::testing::ValuesIn(kRows),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(BreakableScene, BrokenLinkLetsGoAndTheRopeSplits) {
  Never("Rope");
  Breakable* b = Link("Calm", 6);
  Set(*b, 1000, 0.1f, true, 1);
  Ref<GameObject> egg(g.Find("CalmEgg"));
  g.Step(1.1f);
  ASSERT_TRUE(b->broken);
  EXPECT_FALSE(b->joint->enabled());
  EXPECT_TRUE(b->GetComponent<Collider2D>()->isTrigger);
  EXPECT_EQ(b->transform().parent(), nullptr);  // this rope's holder is not the first: set aside at the top
  EXPECT_EQ(ChildCount(g.Find("Calm")), 5);     // the links above stay
  g.Step(1.5f);
  EXPECT_LT(egg->transform().position().y, -2.f);
}

}  // namespace

namespace {

// Ropes as the game's builder ties them, from the breakable link template
// (12 degrees, limit 1): its first and last links carry no hinge of their
// own and the second carries two.
struct Swing {
  const char* name;
  float startDeg;  // the egg's start, from below the hook
  bool snaps;
};

class BuiltRopeSwings : public ::testing::TestWithParam<Swing> {};

TEST_P(BuiltRopeSwings, SnapOnAHardSwingOnly) {
  const Swing& s = GetParam();
  Game g;
  MakeCamera();
  GameObject* chain = Resources::LoadTemplate("Rope/breakable_chain");
  ASSERT_NE(chain, nullptr);
  chain->GetComponent<HingeJoint2D>()->SetEnabled(false);
  Rope2D rope;
  rope.Initialize(chain, 30);
  float rad = s.startDeg * kDeg2Rad;
  GameObject& hook = MakeAnchor({0, 3, 0});
  GameObject& egg = MakeEgg({1.5f * std::sin(rad), 3 - 1.5f * std::cos(rad), 0}, 0.4f);
  egg.GetComponent<Rigidbody2D>()->linearDrag = 1.5f;  // the game's egg
  GameObject& holder = GameObject::Create("Chains Holder");
  rope.CreateRope(holder, *chain, hook.transform(), egg.transform(), false, false, true, true, true, true, nullptr,
                  0.08f);
  std::vector<Ref<Breakable>> links;
  for (auto* b : holder.GetComponentsInChildren<Breakable>()) links.emplace_back(b);
  ASSERT_EQ(links.size(), 16u);
  g.Step(6);
  int broken = 0;
  for (auto& r : links)
    if (Breakable* b = r.get(); b && b->joint && !b->joint->enabled()) ++broken;
  EXPECT_EQ(broken, s.snaps ? 1 : 0);
  EXPECT_EQ(egg.transform().position().y < -2, s.snaps);
  for (auto& l : Debug::Lines()) EXPECT_NE(l.level, LogLevel::Error) << l.text;
}

const Swing kSwings[] = {
    {"AtRest", 0, false},
    {"FromSixtyDegrees", 60, true},
    {"FromEightyDegrees", 80, true},
};
INSTANTIATE_TEST_SUITE_P(Breakable, BuiltRopeSwings, ::testing::ValuesIn(kSwings),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
