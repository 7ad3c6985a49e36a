/*
 * Builds ropes between two objects with Rope2D and checks their links, joints, sprites and the
 * pool the links come from. SetUp measures the link spacing S and fills the pool first, since most
 * rope lengths here are multiples of S and CreateRope draws on that pool. Make then builds one
 * rope and returns its ends, holder and links, in order from A to B, for the tests to inspect.
 * Removal and pool growth come last.
 */
#include <gtest/gtest.h>

#include "platform/log.h"
#include "rope/rope2d.h"
#include "rope/rope_fixture.h"
#include "rope/use_line_renderer.h"

using namespace nest;
using namespace nest::test;

namespace {

struct Built {
  GameObject* holder;
  GameObject* a;
  GameObject* b;
  std::vector<GameObject*> links;
};

class RopeBuild : public ::testing::Test {
 protected:
  Game g;
  Rope2D rope;
  GameObject* chain = nullptr;
  float S = 0;
  void SetUp() override {
    MakeCamera();
    chain = ChainTemplate();
    ASSERT_NE(chain, nullptr);
    S = Rope2D::Spacing(*chain);
    // A spacing near zero would shrink the ropes measured in S to nothing, so stop here; a fatal
    // failure in SetUp keeps the test body from running.
    ASSERT_GT(S, 0.05f);
    rope.Initialize(chain, 50);
  }
  Built Make(Vector3 a, Vector3 b, bool connectToA = true, bool lockFirst = false, bool useLine = false,
             bool hideEnds = true) {
    Built r;
    r.a = &MakeAnchor(a);
    r.b = &MakeEgg(b);
    r.b->GetComponent<Rigidbody2D>()->bodyType = RigidbodyType2D::Kinematic;  // keep still while inspected
    r.holder = &GameObject::Create("Chains Holder");
    // Mind the order: CreateRope takes lockFirst before connectToA, Make the other way round, and
    // both are bools, so a swap would compile.
    rope.CreateRope(*r.holder, *chain, r.a->transform(), r.b->transform(), lockFirst, false, connectToA, true, hideEnds,
                    useLine, nullptr, 0.08f);
    r.links = Links(*r.holder);
    return r;
  }
};

// Counts disabled hinges as well, which is why a two-link rope can show 2 on its second link.
int Hinges(GameObject* o) { return int(o->GetComponents<HingeJoint2D>().size()); }
bool IsTrigger(GameObject* o) { return o->GetComponent<Collider2D>()->isTrigger; }

}  // namespace

// The count is the whole spacings in the span plus one: 10.5 gives 10 + 1 = 11. Half spacings keep
// rounding in S from tipping a case over. Fewer than three links brings the warning.
struct CountCase {
  float spans;  // |AB| in link spacings
  size_t links;
  bool warned;
};

class RopeLength : public RopeBuild, public ::testing::WithParamInterface<CountCase> {};

TEST_P(RopeLength, LinkCountsNamesJointsAndTriggers) {
  auto c = GetParam();
  Built r = Make({0, 2, 0}, {0, 2 - c.spans * S, 0});
  ASSERT_EQ(r.links.size(), c.links);
  EXPECT_EQ(g.LogContains("Distance from pointA to pointB is very small, increase distance"), c.warned);
  for (size_t i = 0; i < r.links.size(); ++i) EXPECT_EQ(r.links[i]->name, "chain " + std::to_string(i + 1));
  EXPECT_TRUE(IsTrigger(r.links[0]));
  // Link 1 hangs from A by a short distance joint; A is kinematic.
  auto* ja = r.a->GetComponent<DistanceJoint2D>();
  ASSERT_NE(ja, nullptr);
  EXPECT_EQ(ja->connectedBody.get(), r.links[0]->GetComponent<Rigidbody2D>());
  EXPECT_FLOAT_EQ(ja->distance, 0.13f);
  EXPECT_FALSE(ja->autoConfigureDistance);
  EXPECT_EQ(r.a->GetComponent<Rigidbody2D>()->bodyType, RigidbodyType2D::Kinematic);
  auto* jb = r.b->GetComponent<DistanceJoint2D>();
  if (c.warned) {
    EXPECT_EQ(jb, nullptr);  // never joined to B
    if (c.links == 2) {
      EXPECT_EQ(Hinges(r.links[1]), 2);  // its own (disabled) hinge plus the one back to link 1
    }
    return;
  }
  ASSERT_NE(jb, nullptr);
  EXPECT_EQ(jb->connectedBody.get(), r.links.back()->GetComponent<Rigidbody2D>());
  EXPECT_TRUE(IsTrigger(r.links.back()));
  EXPECT_EQ(Hinges(r.links[0]), 0);
  EXPECT_EQ(Hinges(r.links.back()), 0);
  // Link 2 carries its own hinge to link 3 and a second one back to link 1, which has none; the
  // last link is held by its neighbour's hinge and by B's joint.
  EXPECT_EQ(Hinges(r.links[1]), 2);
  for (size_t i = 1; i + 1 < r.links.size(); ++i) {
    EXPECT_FALSE(IsTrigger(r.links[i])) << i;
    auto* h = r.links[i]->GetComponent<HingeJoint2D>();
    EXPECT_TRUE(h->enabled());
    EXPECT_EQ(h->connectedBody.get(), r.links[i + 1]->GetComponent<Rigidbody2D>());
  }
  // The first link sits on A, the last on B, equally spaced.
  EXPECT_NEAR(r.links[0]->transform().position().y, 2, 1e-4);
  EXPECT_NEAR(r.links.back()->transform().position().y, r.b->transform().position().y, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Spans, RopeLength,
                         ::testing::Values(CountCase{10.5f, 11, false}, CountCase{2.5f, 3, false},
                                           CountCase{1.5f, 2, true}, CountCase{0.5f, 1, true}),
                         [](const auto& i) { return "spans" + std::to_string(int(i.param.spans * 10)); });

// Angles read from 0 to 360, so a lean of -45 degrees appears as 315.
TEST_F(RopeBuild, LinksTurnTowardA) {
  struct {
    Vector3 a;
    float z;
  } cases[] = {{{1, 1, 0}, 45}, {{-1, 1, 0}, 315}, {{0, 1.5f, 0}, 0}};
  for (auto& c : cases) {
    Built r = Make(c.a, {0, 0, 0});
    for (auto* l : r.links) EXPECT_NEAR(l->transform().eulerAngles().z, c.z, 0.05) << c.a.x;
  }
}

TEST_F(RopeBuild, LaterFreeDistanceJointOnAHoldsLinkOne) {
  GameObject& a = MakeAnchor({0, 2, 0});
  auto& own = a.AddComponent<DistanceJoint2D>();
  GameObject& child = GameObject::Create("grip", &a.transform());
  auto& childJoint = child.AddComponent<DistanceJoint2D>();
  GameObject& b = MakeEgg({0, 1, 0});
  GameObject& holder = GameObject::Create("Chains Holder");
  rope.CreateRope(holder, *chain, a.transform(), b.transform(), false, false, true, true, true, false, nullptr, 0);
  EXPECT_FALSE(own.connectedBody);
  EXPECT_EQ(childJoint.connectedBody.get(), Links(holder)[0]->GetComponent<Rigidbody2D>());
  EXPECT_EQ(a.GetComponent<Rigidbody2D>()->bodyType, RigidbodyType2D::Kinematic);
}

// With no joint on A, the kinematic first link is what holds the rope up.
TEST_F(RopeBuild, LockFirstChainWithoutATie) {
  Built r = Make({0, 2, 0}, {0, 1, 0}, /*connectToA=*/false, /*lockFirst=*/true);
  EXPECT_EQ(r.links[0]->GetComponent<Rigidbody2D>()->bodyType, RigidbodyType2D::Kinematic);
  EXPECT_EQ(r.a->GetComponent<DistanceJoint2D>(), nullptr);
}

// hideEnds is false for both ropes, so the line alone accounts for the hidden sprites; the plain
// rope is the control.
TEST_F(RopeBuild, PolylineRopeHidesEveryLinkSprite) {
  Built r = Make({0, 2, 0}, {0, 1, 0}, true, false, /*useLine=*/true, /*hideEnds=*/false);
  for (auto* l : r.links) EXPECT_FALSE(l->GetComponent<Renderer>()->enabled());
  EXPECT_NE(r.holder->GetComponent<UseLineRenderer>(), nullptr);
  Built plain = Make({1, 2, 0}, {1, 1, 0}, true, false, false, /*hideEnds=*/false);
  for (auto* l : plain.links) EXPECT_TRUE(l->GetComponent<Renderer>()->enabled());
}

TEST_F(RopeBuild, RemoveReturnsMiddleLinksToThePoolAndDestroysTheRest) {
  Built r = Make({0, 2, 0}, {0, 2 - 9.5f * S, 0});
  ASSERT_EQ(r.links.size(), 10u);
  std::vector<Ref<GameObject>> refs;
  for (auto* l : r.links) refs.emplace_back(l);
  Ref<GameObject> holder(r.holder);
  rope.Remove();
  // Destroy takes effect at the end of a frame, so the Refs are read only after one has run.
  g.Frames(1);
  EXPECT_FALSE(holder);
  // Of ten links, the first two and the last three go; the five between, chain 3 to chain 7, rest
  // in the pool, inactive and renamed.
  for (int i : {0, 1, 7, 8, 9}) EXPECT_FALSE(refs[size_t(i)]) << "chain " << i + 1;
  GameObject* resting = GameObject::Find("Available Chains Holder");
  ASSERT_NE(resting, nullptr);
  for (int i = 2; i <= 6; ++i) {
    ASSERT_TRUE(refs[size_t(i)]) << "chain " << i + 1;
    EXPECT_FALSE(refs[size_t(i)]->activeSelf());
    EXPECT_EQ(refs[size_t(i)]->name, "availableChain");
    EXPECT_EQ(refs[size_t(i)]->transform().parent(), &resting->transform());
  }
}

TEST_F(RopeBuild, PoolGrowsPastFifty) {
  EXPECT_EQ(rope.ropePool->pooledObjects.size(), 50u);
  Built r = Make({0, 3, 0}, {0, 3 - 59.5f * S, 0});
  EXPECT_EQ(r.links.size(), 60u);
  // All 50 pooled links are used and only the missing 10 are made.
  EXPECT_EQ(rope.ropePool->pooledObjects.size(), 60u);
}
