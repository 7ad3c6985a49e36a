// What game code changes between steps reaches Box2D by the next step,
// although the sync passes over whatever is as it was.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "physics_support.h"
#include "platform/physics.h"
#include "platform/physics_world.h"
#include "support/harness.h"

using namespace nest;
using namespace nest::test;

namespace {
// Walks every body in the Box2D world and keeps the fixtures whose user data holds this collider's
// address. This shows what the last step left there, without going through a component accessor
// that might apply pending settings. An empty result means the collider has no shape in the world.
// A Game must be running, as the world pointer is used unchecked.
std::vector<b2Fixture*> FixturesOf(const Collider2D& c) {
  std::vector<b2Fixture*> out;
  for (const b2Body* b = physics::World::Get()->box2d().GetBodyList(); b; b = b->GetNext())
    for (b2Fixture* f = const_cast<b2Body*>(b)->GetFixtureList(); f; f = f->GetNext())
      if (f->GetUserData().pointer == reinterpret_cast<uintptr_t>(&c)) out.push_back(f);
  return out;
}

// A box held still (no gravity) with its collider, and a spare root object.
struct Rig {
  GameObject* body;
  Rigidbody2D* rb;
  BoxCollider2D* box;
  GameObject* spare;
};

// One change to the settled rig and the test of its effect. The name becomes part of the test's
// name, so it must be unique and hold only letters, digits and underscores, as GoogleTest demands.
struct SyncCase {
  const char* name;
  std::function<void(Rig&)> change;
  std::function<void(Rig&)> check;  // after one more frame
};

// GoogleTest finds this by argument lookup and prints the case name in failures, where it would
// otherwise dump the struct's bytes.
void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.name; }

std::string CaseName(const ::testing::TestParamInfo<SyncCase>& i) { return i.param.name; }

class PhysicsSync : public ::testing::TestWithParam<SyncCase> {};
}  // namespace

TEST_P(PhysicsSync, ChangeReachesBox2DByTheNextStep) {
  Game g;
  g.EmptyScene();
  Rig s;
  // The expected numbers in the cases rest on these places: the body at (1, 2) with a box one unit
  // wide, the spare at (-3, 0).
  s.body = &MakeObject("Body", {1, 2});
  s.rb = &s.body->AddComponent<Rigidbody2D>();
  // Without this the body would fall during the settling frames, and the positions the checks
  // compute from (1, 2) would be off.
  s.rb->gravityScale = 0;
  s.box = &s.body->AddComponent<BoxCollider2D>();
  s.box->size = {1, 1};
  s.spare = &MakeObject("Spare", {-3, 0});
  s.spare->AddComponent<CircleCollider2D>().radius = 0.25f;
  g.Frames(3);  // settled: several steps with nothing changed
  // Exactly one fixture before the change, so a case that later finds none or several can put it
  // down to its own change.
  ASSERT_EQ(FixturesOf(*s.box).size(), 1u);
  GetParam().change(s);
  g.Frames(1);
  GetParam().check(s);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, PhysicsSync,
    ::testing::Values(
        SyncCase{"Friction", [](Rig& s) { s.box->friction = 0.9f; },
                 [](Rig& s) { EXPECT_FLOAT_EQ(FixturesOf(*s.box).at(0)->GetFriction(), 0.9f); }},
        SyncCase{"SharedMaterialEditedInPlace",
                 [](Rig& s) {
                   auto m = std::make_shared<PhysicsMaterial2D>();
                   s.box->sharedMaterial = m;
                   m->bounciness = 0.5f;
                 },
                 [](Rig& s) {
                   EXPECT_FLOAT_EQ(FixturesOf(*s.box).at(0)->GetRestitution(), 0.5f);
                   // Only the contents change here; the collider holds the same pointer as before.
                   // A sync that compared just the pointer would leave the restitution at 0.5.
                   s.box->sharedMaterial->bounciness = 0.25f;  // the same material changed again
                   Engine::Get().RunFrame(1.f / 60.f);
                   EXPECT_FLOAT_EQ(FixturesOf(*s.box).at(0)->GetRestitution(), 0.25f);
                 }},
        SyncCase{"Size",
                 [](Rig& s) {
                   s.box->size = {2, 0.5f};
                 },
                 [](Rig& s) {
                   b2AABB box = FixturesOf(*s.box).at(0)->GetAABB(0);
                   // Box2D pads a polygon's bounds by a small skin on each side, so the width
                   // reads slightly above 2. The tolerance covers that and still rules out the old
                   // width of 1.
                   EXPECT_NEAR(box.upperBound.x - box.lowerBound.x, 2, 0.05f);
                 }},
        SyncCase{"Offset",
                 [](Rig& s) {
                   s.box->offset = {0.5f, 0};
                 },
                 [](Rig& s) {
                   b2AABB box = FixturesOf(*s.box).at(0)->GetAABB(0);
                   // The two bounds add up to twice the centre, and the padding cancels out. The
                   // centre is body x 1 plus offset 0.5, so the sum is 3; with the offset missed
                   // it would be 2.
                   EXPECT_NEAR(box.lowerBound.x + box.upperBound.x, 2 * 1.5f, 0.05f);
                 }},
        SyncCase{"Trigger", [](Rig& s) { s.box->isTrigger = true; },
                 [](Rig& s) { EXPECT_TRUE(FixturesOf(*s.box).at(0)->IsSensor()); }},
        SyncCase{"ScaleOfTheObject",
                 [](Rig& s) {
                   // No field of the collider or the body changes, only the transform's scale, so
                   // the sync has to take scale into account: width 1 times 3 gives 3.
                   s.body->transform().localScale = {3, 1, 1};
                 },
                 [](Rig& s) {
                   b2AABB box = FixturesOf(*s.box).at(0)->GetAABB(0);
                   EXPECT_NEAR(box.upperBound.x - box.lowerBound.x, 3, 0.05f);
                 }},
        SyncCase{"GravityScale", [](Rig& s) { s.rb->gravityScale = 2; },
                 [](Rig& s) { EXPECT_FLOAT_EQ(s.rb->body()->GetGravityScale(), 2); }},
        SyncCase{"Mass", [](Rig& s) { s.rb->mass = 7; }, [](Rig& s) { EXPECT_FLOAT_EQ(s.rb->body()->GetMass(), 7); }},
        SyncCase{"ParentMovedByCode", [](Rig& s) { s.body->transform().SetParent(&s.spare->transform()); },
                 [](Rig& s) {
                   s.spare->transform().SetPosition({-1, 0, 0});  // the holder moves, the body's own fields do not
                   Engine::Get().RunFrame(1.f / 60.f);
                   // Reparenting kept the body's world place, so it sits at local (4, 2) under the
                   // spare at (-3, 0). With the spare at (-1, 0) that gives x = -1 + 4 = 3, and y
                   // stays 2.
                   EXPECT_NEAR(s.rb->position().x, 3, 1e-4f);
                   EXPECT_NEAR(s.rb->position().y, 2, 1e-4f);
                 }},
        SyncCase{"ColliderParentedUnderTheBody", [](Rig& s) { s.spare->transform().SetParent(&s.body->transform()); },
                 [](Rig& s) {
                   auto* circle = s.spare->GetComponent<CircleCollider2D>();
                   // One fixture, not two: the circle must have left the body it sat on before as
                   // well as joined the new one.
                   ASSERT_EQ(FixturesOf(*circle).size(), 1u);
                   EXPECT_EQ(FixturesOf(*circle)[0]->GetBody(), s.rb->body());
                 }},
        SyncCase{"ColliderDisabled", [](Rig& s) { s.box->SetEnabled(false); },
                 [](Rig& s) { EXPECT_TRUE(FixturesOf(*s.box).empty()); }},
        // Read through the fixture, not the body accessor (which applies the
        // settings itself): the step alone must have seen these.
        SyncCase{"BodyTypeSeenByTheStep", [](Rig& s) { s.rb->bodyType = RigidbodyType2D::Kinematic; },
                 [](Rig& s) { EXPECT_EQ(FixturesOf(*s.box).at(0)->GetBody()->GetType(), b2_kinematicBody); }},
        SyncCase{"GravityScaleSeenByTheStep", [](Rig& s) { s.rb->gravityScale = 3; },
                 [](Rig& s) { EXPECT_FLOAT_EQ(FixturesOf(*s.box).at(0)->GetBody()->GetGravityScale(), 3); }},
        SyncCase{"HingeAnchorAfterQuietSteps",
                 [](Rig& s) {
                   AddBody(*s.spare, RigidbodyType2D::Kinematic);
                   auto& h = s.body->AddComponent<HingeJoint2D>();
                   h.connectedBody = s.spare->GetComponent<Rigidbody2D>();
                   h.autoConfigureConnectedAnchor = false;
                   // The joint has to be built and settled before the anchor moves. Otherwise the
                   // new anchor would simply be part of creating it and no later change would be
                   // tested.
                   for (int i = 0; i < 3; ++i) Engine::Get().RunFrame(Time::fixedDeltaTime);  // three quiet steps
                   h.anchor = {0.25f, 0};
                 },
                 [](Rig& s) {
                   b2JointEdge* e = FixturesOf(*s.box).at(0)->GetBody()->GetJointList();
                   ASSERT_NE(e, nullptr);
                   // The hinge's own body is body B of the joint. Subtracting its position leaves
                   // the anchor's offset from it, wherever the joint has pulled the body
                   // meanwhile.
                   EXPECT_NEAR(e->joint->GetAnchorB().x - e->joint->GetBodyB()->GetPosition().x, 0.25f, 1e-4f);
                 }},
        SyncCase{"ConnectedBodySwappedAfterQuietSteps",
                 [](Rig& s) {
                   AddBody(*s.spare, RigidbodyType2D::Kinematic);
                   GameObject& other = MakeObject("Other", {4, 0});
                   AddBody(other, RigidbodyType2D::Kinematic);
                   // The box is there so the check can reach this body through a fixture, without
                   // asking the Rigidbody2D for it.
                   AddBox(other, {0.5f, 0.5f});
                   auto& h = s.body->AddComponent<HingeJoint2D>();
                   h.connectedBody = s.spare->GetComponent<Rigidbody2D>();
                   for (int i = 0; i < 3; ++i) Engine::Get().RunFrame(Time::fixedDeltaTime);  // three quiet steps
                   h.connectedBody = other.GetComponent<Rigidbody2D>();
                 },
                 [](Rig& s) {
                   b2JointEdge* e = FixturesOf(*s.box).at(0)->GetBody()->GetJointList();
                   ASSERT_NE(e, nullptr);
                   auto* otherBox = GameObject::Find("Other")->GetComponent<BoxCollider2D>();
                   // An edge's other is the body at the far end of the joint, so this must now be
                   // Other's body and no longer the spare's.
                   EXPECT_EQ(e->other, FixturesOf(*otherBox).at(0)->GetBody());
                 }},
        SyncCase{"ChildColliderMovedInsideItsBody",
                 [](Rig& s) {
                   GameObject& child = MakeObject("Child", {1, 2}, &s.body->transform());
                   child.AddComponent<CircleCollider2D>().radius = 0.25f;
                   for (int i = 0; i < 3; ++i) Engine::Get().RunFrame(Time::fixedDeltaTime);  // three quiet steps
                   // The child starts on the body's own place, world x 1. Only its local position
                   // changes, which puts the circle's centre at 1 + 1 = 2 while the body stays
                   // put.
                   child.transform().localPosition = {1, 0, 0};
                 },
                 [](Rig& s) {
                   auto* circle = s.body->transform().GetChild(0).gameObject().GetComponent<CircleCollider2D>();
                   b2AABB box = FixturesOf(*circle).at(0)->GetAABB(0);
                   EXPECT_NEAR((box.lowerBound.x + box.upperBound.x) / 2, 2, 0.05f);
                 }}),
    CaseName);

namespace {
// Counts its own frame calls.
class Ticker : public Behaviour {
 public:
  int updates = 0, fixedUpdates = 0;
  void Update() override { ++updates; }
  void FixedUpdate() override { ++fixedUpdates; }
};
}  // namespace

// Once the components there have shown that they have no handler, the
// reports and frame calls are passed over; a handler that arrives later,
// on the collider's object or on its body's, still gets every one: as many
// as one arriving beside a handler that was there all along.
TEST(PhysicsSync, HandlersAddedAfterSilentFramesGetTheirCalls) {
  struct RigOf {
    GameObject *floor, *box, *shape;
  };
  // Each rig is a floor with a box above it at the given x. Half heights of 0.25 each make the box
  // rest at about y 0.5, so from 0.6 it drops a short way and settles.
  auto build = [](float x) {
    RigOf r;
    r.floor = &MakeObject("Floor", {x, 0});
    r.floor->AddComponent<BoxCollider2D>().size = {4, 0.5f};
    r.box = &MakeObject("Box", {x, 0.6f});
    r.box->AddComponent<Rigidbody2D>();
    // With the collider on a child, reports also go to the body's object.
    r.shape = &MakeObject("Shape", {x, 0.6f}, &r.box->transform());
    r.shape->AddComponent<BoxCollider2D>().size = {0.5f, 0.5f};
    return r;
  };
  for (bool onBody : {false, true}) {
    SCOPED_TRACE(onBody ? "on the body's object" : "on the collider's object");
    // A fresh engine for each pass, so no handler or object from the first placement can affect
    // the second.
    Game g;
    g.EmptyScene();
    // Ten units apart, the four-unit floors span -2 to 2 and 8 to 12, so the rigs never touch and
    // each log hears only its own.
    RigOf quiet = build(0), heard = build(10);
    // The heard rig has handlers from the first frame and serves as the reference; the quiet one
    // has none until arrive adds them.
    for (GameObject* o : {heard.floor, heard.box, heard.shape}) o->AddComponent<ContactLog>();
    heard.box->AddComponent<Ticker>();
    g.Frames(30);  // resting on the floor: a stay every step

    struct Late {
      ContactLog *log, *floorLog;
      Ticker* ticker;
    };
    // Puts new handlers on a rig and returns those, not the ones the heard rig already had. Both
    // rigs thus compare counters that start from zero at the same moment.
    auto arrive = [&](RigOf& r) {
      return Late{&(onBody ? r.box : r.shape)->AddComponent<ContactLog>(), &r.floor->AddComponent<ContactLog>(),
                  &r.box->AddComponent<Ticker>()};
    };
    Late q = arrive(quiet), h = arrive(heard);
    g.Frames(5);
    // Rules out an empty match: the equalities below would also hold if neither rig had received a
    // single call.
    EXPECT_GT(h.log->collisionStays, 0);
    EXPECT_EQ(q.log->collisionStays, h.log->collisionStays);
    EXPECT_EQ(q.floorLog->collisionStays, h.floorLog->collisionStays);
    EXPECT_GT(h.ticker->updates, 0);
    EXPECT_EQ(q.ticker->updates, h.ticker->updates);
    EXPECT_EQ(q.ticker->fixedUpdates, h.ticker->fixedUpdates);

    // Disabled and enabled again, it is called again.
    for (Late* l : {&q, &h}) l->ticker->SetEnabled(false);
    g.Frames(2);
    for (Late* l : {&q, &h}) l->ticker->SetEnabled(true);
    // Taken after the disabled frames, so any growth past it comes from being enabled again.
    int before = h.ticker->updates;
    g.Frames(3);
    EXPECT_GT(h.ticker->updates, before);
    EXPECT_EQ(q.ticker->updates, h.ticker->updates);
    EXPECT_EQ(q.ticker->fixedUpdates, h.ticker->fixedUpdates);
  }
}
