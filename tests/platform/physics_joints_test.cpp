#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include "physics_support.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/physics_world.h"
#include "platform/scene.h"
#include "support/harness.h"

using namespace nest;
using namespace nest::test;

namespace {
GameOptions Fixture() {
  GameOptions o;
  o.assetRoot = NEST_TEST_DIR "/fixtures/physics";
  return o;
}

int JointCount() { return physics::World::Get()->box2d().GetJointCount(); }
int BodyCount() { return physics::World::Get()->box2d().GetBodyCount(); }

float Gap(b2Joint* j) { return b2Distance(j->GetAnchorA(), j->GetAnchorB()); }

// A rope as the builder makes it: links of 2e = 0.2 spaced 1.9e, each
// hinged to the one before at the point e from its centre, hanging from a
// kinematic hook, and a heavy body tied to the last link by a 0.13 rod.
struct Chain {
  std::vector<HingeJoint2D*> hinges;
  DistanceJoint2D* rod = nullptr;
  GameObject* egg = nullptr;
  GameObject* hook = nullptr;
  std::vector<GameObject*> links;

  Chain(int n, Vector2 start, Vector2 dir, float linkMass, float eggMass) {
    const float e = 0.1f, s = 1.9f * e;
    hook = &MakeObject("Hook", start);
    AddBody(*hook, RigidbodyType2D::Kinematic);
    GameObject& holder = MakeObject("Chains Holder", {0, 0});
    Rigidbody2D* prev = hook->GetComponent<Rigidbody2D>();
    float angle = std::atan2(dir.y, dir.x) * kRad2Deg;
    for (int i = 0; i < n; ++i) {
      GameObject& l =
          MakeObject("chain " + std::to_string(i + 1), start + dir * (s * float(i + 1)), &holder.transform());
      l.tag = "rope2D";
      l.transform().SetEulerAngles({0, 0, angle});
      auto& rb = AddBody(l, RigidbodyType2D::Dynamic, linkMass);
      rb.angularDrag = 0.5f;
      AddBox(l, {2 * e, 0.06f});
      auto& h = l.AddComponent<HingeJoint2D>();
      h.connectedBody = prev;
      h.anchor = {-(s - e), 0};  // the point e from the previous link's centre
      hinges.push_back(&h);
      links.push_back(&l);
      prev = &rb;
    }
    egg = &MakeObject("Egg", start + dir * (s * float(n) + 0.13f));
    AddBody(*egg, RigidbodyType2D::Dynamic, eggMass);
    egg->AddComponent<CircleCollider2D>().radius = 0.15f;
    rod = &egg->AddComponent<DistanceJoint2D>();
    rod->connectedBody = prev;
    rod->autoConfigureDistance = false;
    rod->distance = 0.13f;
  }

  float WorstGap() const {
    float worst = 0;
    for (auto* h : hinges)
      if (b2Joint* j = h->joint()) worst = std::max(worst, Gap(j));
    if (b2Joint* j = rod->joint()) {
      auto* d = static_cast<b2DistanceJoint*>(j);
      worst = std::max(worst, std::fabs(d->GetCurrentLength() - 0.13f));
    }
    return worst;
  }
};
}  // namespace

TEST(PhysicsJoints, DisabledJointHoldsNothingAndReenablingMakesIt) {
  Game g;
  GameObject& hook = MakeObject("Hook", {0, 0});
  AddBody(hook, RigidbodyType2D::Kinematic);
  GameObject& bob = MakeObject("Bob", {1, 0});
  AddBody(bob);
  bob.AddComponent<CircleCollider2D>().radius = 0.1f;
  auto& hinge = bob.AddComponent<HingeJoint2D>();
  hinge.connectedBody = hook.GetComponent<Rigidbody2D>();
  hinge.SetEnabled(false);
  EXPECT_EQ(hinge.joint(), nullptr);
  EXPECT_EQ(JointCount(), 0);
  g.Step(0.2f);
  float fallen = bob.transform().position().y;
  EXPECT_LT(fallen, -0.1f);  // nothing holds it

  hinge.SetEnabled(true);
  ASSERT_NE(hinge.joint(), nullptr);
  EXPECT_EQ(JointCount(), 1);
  // Connected where it is now: the hook-to-bob distance stays.
  float r = glm::length(Vector2(bob.transform().position()));
  g.Step(1);
  EXPECT_NEAR(glm::length(Vector2(bob.transform().position())), r, 0.01f);

  // Turning it off mid-swing releases the bob at once.
  hinge.SetEnabled(false);
  EXPECT_EQ(JointCount(), 0);
  EXPECT_EQ(hinge.joint(), nullptr);
}

TEST(PhysicsJoints, DestroyedConnectedBodyLeavesJointHoldingNothing) {
  Game g;
  Chain rope(3, {0, 2}, {0, -1}, 1, 10);
  g.Step(0.5f);
  ASSERT_NE(rope.rod->joint(), nullptr);
  int joints = JointCount();

  // Cut: the whole rope goes at the end of the frame.
  Destroy(*rope.links[0]->parentObject());
  g.Frames(1);
  EXPECT_EQ(JointCount(), joints - 4);
  auto* rod = rope.egg->GetComponent<DistanceJoint2D>();
  ASSERT_NE(rod, nullptr);  // the component stays on the egg
  EXPECT_FALSE(rod->connectedBody);
  EXPECT_EQ(rod->joint(), nullptr);
  float y = rope.egg->transform().position().y;
  g.Step(0.5f);
  EXPECT_LT(rope.egg->transform().position().y, y - 0.5f);  // falling free

  // Removing the joint afterwards is fine too.
  DestroyImmediate(*rod);
  g.Frames(2);
}

TEST(PhysicsJoints, PooledLinkLetsGoWhileInactiveAndHoldsAgainWhenBack) {
  Game g;
  Chain rope(2, {0, 0}, {0, -1}, 1, 1);
  g.Step(0.2f);
  GameObject& last = *rope.links[1];
  last.SetActive(false);  // resting in the pool: no body, so nothing held
  EXPECT_EQ(rope.rod->joint(), nullptr);
  EXPECT_TRUE(rope.rod->connectedBody);
  last.SetActive(true);
  EXPECT_NE(rope.rod->joint(), nullptr);
}

TEST(PhysicsJoints, ThirtyLinkChainHoldsTenTimesHeavierBodyReleasedSideways) {
  Game g;
  Chain rope(30, {0, 3}, {1, 0}, 1, 10);  // laid out horizontally, then let go
  float worst = 0;
  for (int f = 0; f < 240; ++f) {
    g.Frames(1);
    worst = std::max(worst, rope.WorstGap());
  }
  // Kicked sideways while swinging.
  rope.egg->GetComponent<Rigidbody2D>()->AddForce({40, 0}, ForceMode2D::Impulse);
  for (int f = 0; f < 120; ++f) {
    g.Frames(1);
    worst = std::max(worst, rope.WorstGap());
  }
  EXPECT_LT(worst, 0.02f);
  // It swung down below the hook.
  EXPECT_LT(rope.egg->transform().position().y, 3 - 3.0f);
}

TEST(PhysicsJoints, SceneDataBuildsBodiesCollidersAndJoints) {
  Game g(Fixture());
  g.LoadScene("Rope");
  GameObject* egg = g.Find("Egg");
  GameObject* link = g.Find("Rope/chain 1");
  ASSERT_TRUE(egg && link);
  auto* rb = egg->GetComponent<Rigidbody2D>();
  EXPECT_FLOAT_EQ(rb->mass, 10);
  EXPECT_EQ(rb->constraints, RigidbodyConstraints2D::FreezeRotation);
  auto* hinge = link->GetComponent<HingeJoint2D>();
  EXPECT_EQ(hinge->connectedBody.get(), g.Find("Hook")->GetComponent<Rigidbody2D>());
  EXPECT_TRUE(hinge->useLimits);
  EXPECT_FLOAT_EQ(hinge->limits->min, -30);
  auto* rod = egg->GetComponent<DistanceJoint2D>();
  EXPECT_EQ(rod->connectedBody.get(), link->GetComponent<Rigidbody2D>());
  EXPECT_EQ(link->layer, LayerMask::NameToLayer("Rope"));

  g.Step(1);
  // Hanging: the egg stays under the hook, upright, at the rope's length.
  Vector3 p = egg->transform().position();
  EXPECT_NEAR(p.x, 0, 0.01f);
  EXPECT_NEAR(p.y, 1.58f, 0.02f);
  EXPECT_NEAR(rb->rotation(), 0, 1e-3);
  EXPECT_NE(rod->joint(), nullptr);
  EXPECT_EQ(g.Find("Floor")->GetComponent<EdgeCollider2D>()->shapeCount(), 2);

  // A copy gets bodies and joints of its own, tied to the same hook.
  GameObject& copy = Instantiate(*link);
  copy.transform().SetPosition({0.5f, 1.81f, 0});
  g.Step(0.5f);
  auto* copyHinge = copy.GetComponent<HingeJoint2D>();
  ASSERT_NE(copyHinge->joint(), nullptr);
  EXPECT_NE(copyHinge->joint(), hinge->joint());
  EXPECT_EQ(copyHinge->connectedBody.get(), hinge->connectedBody.get());
  EXPECT_NE(copy.GetComponent<Rigidbody2D>()->body(), link->GetComponent<Rigidbody2D>()->body());

  // A bad value names itself.
  Debug::ClearLines();
  g.LoadScene("Menu");
  EXPECT_TRUE(Debug::Contains("FreezeSideways"));
}

TEST(PhysicsJoints, ScenesAndBootsLeaveNoBodiesBehind) {
  for (int round = 0; round < 20; ++round) {
    Game g(Fixture());
    g.LoadScene("Rope");
    Physics2D::SyncTransforms();
    int sceneBodies = BodyCount();  // ground + hook, link, egg, floor
    EXPECT_EQ(sceneBodies, 5);
    Chain extra(5, {2, 2}, {0, -1}, 1, 5);
    GameObject& zone = MakeObject("Zone", {2, 1});
    AddBox(zone, {1, 1}, true);
    g.Step(0.1f);
    g.LoadScene("Rope");
    Physics2D::SyncTransforms();
    EXPECT_EQ(BodyCount(), sceneBodies);
    EXPECT_EQ(JointCount(), 2);
    g.Step(0.1f);
  }
  EXPECT_EQ(physics::World::Get(), nullptr);
}
