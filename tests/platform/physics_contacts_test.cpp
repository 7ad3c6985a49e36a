/*
 * Builds small physics scenes in code, runs them for a set time and compares the contact messages
 * and positions with exact expectations. A test creates a Game first, places objects with
 * colliders and perhaps bodies, and hangs a ContactLog on those whose messages matter. Time then
 * passes through Step or Frames, and the log's event list is compared as a whole, so a missing,
 * repeated or misordered message fails. The later tests turn from falling bodies to objects moved
 * by code, point and ray queries, ignored layers and pointer presses.
 */
#include <gtest/gtest.h>

#include "physics_support.h"
#include "platform/camera.h"
#include "platform/engine.h"
#include "platform/input.h"
#include "platform/physics.h"
#include "platform/physics_world.h"
#include "support/harness.h"

using namespace nest;
using namespace nest::test;

namespace {
using Events = std::vector<std::string>;

// Adds a collider but no body, so the box is static. With the defaults its top is at y = 0.5, and
// a 1 x 1 crate comes to rest with its centre at 0.5 + 0.5 = 1, the height the landing checks use.
GameObject& Ground(Vector2 pos = {0, 0}, Vector2 size = {6, 1}) {
  GameObject& g = MakeObject("Ground", pos);
  AddBox(g, size);
  return g;
}
}  // namespace

TEST(PhysicsContacts, FallingBodyLandsOnStaticBoxAndReportsOneCollision) {
  Game g;
  GameObject& ground = Ground();
  auto& groundLog = ground.AddComponent<ContactLog>();
  GameObject& crate = MakeObject("Crate", {0.3f, 3});
  AddBody(crate);
  AddBox(crate, {1, 1});
  auto& log = crate.AddComponent<ContactLog>();

  g.Step(3);
  Vector3 p = crate.transform().position();
  EXPECT_NEAR(p.y, 1.0f, 0.03f);  // resting on the ground's top at 0.5
  EXPECT_NEAR(p.x, 0.3f, 0.01f);
  EXPECT_FALSE(crate.GetComponent<Rigidbody2D>()->IsAwake());
  // Comparing the whole list also rules out a bounce, which would add an exit and a second enter.
  // Stays are counted apart and don't lengthen the list.
  EXPECT_EQ(log.events, Events{"CollisionEnter:Ground"});
  EXPECT_EQ(groundLog.events, Events{"CollisionEnter:Crate"});
  EXPECT_GT(log.collisionStays, 10);
  // Stops the test here if no normal was logged, since the next check reads element 0.
  ASSERT_FALSE(log.normals.empty());
  // The normal pushes the crate up, out of the ground.
  EXPECT_NEAR(log.normals[0].y, 1, 1e-3);
}

TEST(PhysicsContacts, TriggerReportsOncePerColliderPairAlsoOnTheBodyObject) {
  Game g;
  GameObject& zone = MakeObject("Zone", {0, 0});
  AddBox(zone, {4, 0.5f}, true);
  auto& zoneLog = zone.AddComponent<ContactLog>();

  // A capsule (three fixtures) on a child of the falling body.
  GameObject& egg = MakeObject("Egg", {0, 2});
  AddBody(egg);
  // The egg has the body but no collider of its own; its log shows that messages for the child's
  // collider reach the body's object too.
  auto& eggLog = egg.AddComponent<ContactLog>();
  GameObject& shell = MakeObject("Shell", {0, 2}, &egg.transform());
  auto& cap = shell.AddComponent<CapsuleCollider2D>();
  cap.size = {0.4f, 0.8f};
  auto& shellLog = shell.AddComponent<ContactLog>();

  g.Step(2.5f);  // falls through the zone and below it
  EXPECT_LT(egg.transform().position().y, -2);
  Physics2D::SyncTransforms();
  EXPECT_EQ(cap.shapeCount(), 3);
  EXPECT_EQ(cap.attachedRigidbody(), egg.GetComponent<Rigidbody2D>());
  Events expected{"TriggerEnter:Zone", "TriggerExit:Zone"};
  // The three fixtures cross the zone's edges at different moments, so one enter and one exit
  // prove that they are counted together as one collider.
  EXPECT_EQ(shellLog.events, expected);
  EXPECT_EQ(eggLog.events, expected);
  // The zone is told the name of the object holding the collider, Shell, not that of the body's
  // object, Egg.
  EXPECT_EQ(zoneLog.events, (Events{"TriggerEnter:Shell", "TriggerExit:Shell"}));
  EXPECT_GT(shellLog.triggerStays, 0);
}

TEST(PhysicsContacts, SwitchingIsTriggerAtRunTimeChangesTheKindOfContact) {
  Game g;
  GameObject& floor = Ground();
  auto& floorBox = *floor.GetComponent<BoxCollider2D>();
  GameObject& crate = MakeObject("Crate", {0, 1.2f});
  AddBody(crate);
  AddBox(crate, {1, 1});
  auto& log = crate.AddComponent<ContactLog>();
  g.Step(1);
  EXPECT_EQ(log.events, Events{"CollisionEnter:Ground"});

  floorBox.isTrigger = true;  // the crate now sinks through
  // Kept short so that the crate has begun to sink but still overlaps the floor: the old contact's
  // exit and the trigger's enter are logged, the trigger's exit is not.
  g.Step(0.1f);
  EXPECT_EQ(log.events, (Events{"CollisionEnter:Ground", "CollisionExit:Ground", "TriggerEnter:Ground"}));
  g.Step(1.5f);
  // Below -1 the crate's top (y + 0.5) is under the floor's bottom at -0.5, so the overlap has
  // ended.
  EXPECT_LT(crate.transform().position().y, -1);
  EXPECT_EQ(log.Count("TriggerExit:Ground"), 1);

  // And solid again: a second crate lands on it.
  floorBox.isTrigger = false;
  GameObject& second = MakeObject("Second", {0, 2});
  AddBody(second);
  AddBox(second, {1, 1});
  g.Step(2);
  EXPECT_NEAR(second.transform().position().y, 1.0f, 0.03f);
}

// The walking chicken and the cutter: bodies moved by code, not by forces.
TEST(PhysicsContacts, BodyMovedByCodeReportsStaticTriggers) {
  struct Case {
    const char* how;
    RigidbodyType2D type;
    bool useMovePosition;
  };
  for (Case c : {Case{"kinematic, transform", RigidbodyType2D::Kinematic, false},
                 Case{"kinematic, MovePosition", RigidbodyType2D::Kinematic, true},
                 Case{"dynamic without gravity, transform", RigidbodyType2D::Dynamic, false}}) {
    SCOPED_TRACE(c.how);
    Game g;
    GameObject& marker = MakeObject("right", {2, 0});
    AddBox(marker, {0.5f, 2}, true);
    auto& markerLog = marker.AddComponent<ContactLog>();
    GameObject& chicken = MakeObject("Chicken", {-2, 0});
    auto& rb = AddBody(chicken, c.type);
    // Matters for the dynamic case, which would otherwise fall off the line y = 0 during the walk.
    rb.gravityScale = 0;
    AddBox(chicken, {0.6f, 0.6f});
    auto& log = chicken.AddComponent<ContactLog>();

    // Walk right at 2 units per second, one frame at a time.
    for (int f = 0; f < 180; ++f) {
      // Adds 1/30 per frame: f = 0 gives -1.967 and f = 179 gives 4. The chicken's right edge
      // reaches the marker at x = 1.45 and its left edge leaves it at x = 2.55, so the walk covers
      // both enter and exit.
      float x = -2 + 4 * float(f + 1) / 60.f * 0.5f;
      if (c.useMovePosition)
        rb.MovePosition({x, 0});
      else
        chicken.transform().SetPosition({x, 0, 0});
      g.Frames(1);
    }
    EXPECT_NEAR(chicken.transform().position().x, 4, 0.05f);
    EXPECT_EQ(log.events, (Events{"TriggerEnter:right", "TriggerExit:right"}));
    EXPECT_EQ(markerLog.events, (Events{"TriggerEnter:Chicken", "TriggerExit:Chicken"}));
    EXPECT_NEAR(rb.velocity().x, 0, 1e-4);  // a move by code leaves no speed behind
  }
}

TEST(PhysicsContacts, FastTriggerReportsWhatItsPathCrossedInOrder) {
  struct Case {
    const char* how;
    bool withBody;
    Events expected;
  };
  // Two colliders without bodies never meet, crossed or not.
  for (const Case& c :
       {Case{"kinematic cutter", true, {"TriggerEnter:A", "TriggerExit:A", "TriggerEnter:B", "TriggerExit:B"}},
        Case{"cutter without body", false, {"TriggerEnter:A", "TriggerExit:A"}}}) {
    SCOPED_TRACE(c.how);
    Game g;
    // Two thin links in the way: one hanging (dynamic, held still), one static.
    GameObject& a = MakeObject("A", {0.42f, 0});
    // Without gravity A stays at y = 0, in the cutter's path, while still having the body that
    // lets a cutter without one meet it.
    AddBody(a).gravityScale = 0;
    AddBox(a, {0.02f, 0.3f});
    GameObject& b = MakeObject("B", {0.52f, 0});
    AddBox(b, {0.02f, 0.3f});
    auto& aLog = a.AddComponent<ContactLog>();

    GameObject& cutter = MakeObject("Cutter", {0, 0});
    if (c.withBody) AddBody(cutter, RigidbodyType2D::Kinematic);
    cutter.AddComponent<CircleCollider2D>().radius = 0.01f;  // a 2 cm sensor
    cutter.GetComponent<CircleCollider2D>()->isTrigger = true;
    auto& log = cutter.AddComponent<ContactLog>();
    g.Step(0.1f);
    // 0.23 m per frame: both links lie between two positions the steps see.
    for (int i = 1; i <= 8; ++i) {
      // Gives x = 0.13, 0.36, 0.59 and so on. At 0.36 the cutter reaches to 0.37, short of A's
      // edge at 0.41; at 0.59 it begins at 0.58, past B's end at 0.53. Both links are crossed
      // within the third move, and no sampled position overlaps either.
      cutter.transform().SetPosition({0.23f * float(i) - 0.1f, 0, 0});
      g.Frames(1);
    }
    EXPECT_EQ(log.events, c.expected);
    // Holds in both cases, because A has a body even when the cutter has none.
    EXPECT_EQ(aLog.events, (Events{"TriggerEnter:Cutter", "TriggerExit:Cutter"}));
  }
}

TEST(PhysicsContacts, OverlapPointByLayerOnePerColliderNearestFirst) {
  Game g;
  // The name must be set before NameToLayer and GetMask look it up below.
  LayerMask::SetLayerName(8, "Rope");
  int rope = LayerMask::NameToLayer("Rope");
  GameObject& back = MakeObject("Back", {0, 0});
  // Puts the box behind the link, which stays at z = 0, so the two overlap in x and y but differ
  // in depth.
  back.transform().localPosition.z = 1;
  AddBox(back, {2, 2});
  GameObject& link = MakeObject("Link", {0.2f, 0});
  link.layer = rope;
  AddBody(link, RigidbodyType2D::Kinematic);
  link.AddComponent<CapsuleCollider2D>().size = {0.3f, 1};
  GameObject& scaled = MakeObject("Scaled", {5, 0});
  scaled.transform().localScale = {3, 3, 1};
  scaled.AddComponent<CircleCollider2D>().radius = 0.5f;

  EXPECT_EQ(Physics2D::OverlapPoint({0.2f, 0.3f}), link.GetComponent<Collider2D>());  // nearer the camera
  // The mask holds layer 0 alone, so the link in front is passed over and the box behind it is
  // found.
  EXPECT_EQ(Physics2D::OverlapPoint({0.2f, 0.3f}, 1 << 0), back.GetComponent<Collider2D>());
  EXPECT_EQ(Physics2D::OverlapPoint({0.2f, 0.3f}, LayerMask::GetMask({"Rope"})), link.GetComponent<Collider2D>());
  // This point is inside the back box but left of the link, whose capsule begins at x = 0.05; the
  // mask leaves nothing to find.
  EXPECT_EQ(Physics2D::OverlapPoint({-0.9f, 0}, LayerMask::GetMask({"Rope"})), nullptr);
  EXPECT_EQ(Physics2D::OverlapPointAll({0.2f, 0}).size(), 2u);  // the capsule's fixtures count once
  // A zero-length ray asks the same question.
  RaycastHit2D hit = Physics2D::Raycast({0.2f, 0.3f}, {0, 0}, 100, LayerMask::GetMask({"Rope"}));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit.collider, link.GetComponent<Collider2D>());
  EXPECT_EQ(hit.rigidbody, link.GetComponent<Rigidbody2D>());
  // The transform's scale applies to the shape.
  EXPECT_EQ(Physics2D::OverlapPoint({6.4f, 0}), scaled.GetComponent<Collider2D>());
  // Radius 0.5 times scale 3 is 1.5, so the circle ends at x = 6.5, between this point and the one
  // before.
  EXPECT_EQ(Physics2D::OverlapPoint({6.6f, 0}), nullptr);
  // A ray along x meets the back box first at its edge.
  RaycastHit2D ray = Physics2D::Raycast({-5, 0.8f}, {1, 0});
  ASSERT_TRUE(ray);
  EXPECT_EQ(ray.collider, back.GetComponent<Collider2D>());
  // The box is 2 wide around x = 0, so its left edge is at -1, 4 units from the start at -5. At y
  // = 0.8 the ray runs above the link, whose top is at 0.5.
  EXPECT_NEAR(ray.point.x, -1, 0.02f);
  EXPECT_NEAR(ray.distance, 4, 0.02f);
}

TEST(PhysicsContacts, IgnoredLayersNeverMeet) {
  Game g;
  GameObject& floor = Ground();
  floor.layer = 9;
  GameObject& crate = MakeObject("Crate", {0, 2});
  crate.layer = 10;
  AddBody(crate);
  AddBox(crate, {1, 1});
  auto& log = crate.AddComponent<ContactLog>();
  Physics2D::IgnoreLayerCollision(9, 10);
  // Asked with the layers swapped, to show that the pair has no order.
  EXPECT_TRUE(Physics2D::GetIgnoreLayerCollision(10, 9));
  g.Step(1.5f);
  EXPECT_LT(crate.transform().position().y, -1);
  EXPECT_TRUE(log.events.empty());
}

namespace {
// Stands in for the interface taking the pointer.
bool g_consumeInterface = false;
// Claims the pointer only in the frame where the button goes down, and only while the flag is set.
// The flag is a global so that a test can switch it without holding the instance.
class FakeInterface final : public EngineSystem {
 public:
  const char* Name() const override { return "FakeInterface"; }
  void Pointer() override {
    if (g_consumeInterface && Input::GetMouseButtonDown(0)) Engine::Get().pointerConsumed = true;
  }
};
NEST_SYSTEM(FakeInterface);
}  // namespace

TEST(PhysicsPointer, PressesOnCollidersUnlessTheInterfaceTookThem) {
  Game g;
  GameObject& cam = MakeObject("Main Camera", {0, 0});
  cam.tag = "MainCamera";
  cam.transform().localPosition.z = -10;
  cam.AddComponent<Camera>().orthographicSize = 5;
  GameObject& egg = MakeObject("Egg", {1, 1});
  egg.AddComponent<CircleCollider2D>().radius = 0.5f;
  auto& log = egg.AddComponent<ContactLog>();
  g.Frames(1);

  g.Tap({1.2f, 1});
  EXPECT_EQ(log.events, (Events{"MouseDown", "MouseUp", "MouseUpAsButton"}));
  log.events.clear();

  // Released elsewhere: no button press.
  g.Down({1, 1});
  // Still within the egg's 0.5 radius; the button stays down over the next two frames, which
  // yields the drags counted below.
  g.Move({1, 0.8f});
  g.Frames(2);
  // The egg isn't under the pointer here, yet it gets MouseUp because the press began on it; only
  // MouseUpAsButton needs the release on it as well.
  g.Up({3, 3});
  g.Frames(1);
  EXPECT_EQ(log.events, (Events{"MouseDown", "MouseUp"}));
  EXPECT_GT(log.drags, 0);
  log.events.clear();

  g.Tap({3, 3});  // nothing there
  g_consumeInterface = true;
  g.Tap({1, 1});
  // The flag outlives this test, so leaving it set would claim presses made later.
  g_consumeInterface = false;
  // Covers both taps: the one on empty space and the one on the egg that the interface took.
  EXPECT_TRUE(log.events.empty());

  // The screen point of the collider leads back to it.
  Vector2 s;
  // The test doesn't depend on which system knows the collider: it asks them in turn, and one that
  // answers true has filled in s.
  bool found = false;
  for (auto* sys : Engine::Systems())
    if (sys->ScreenPointOf(egg, s)) found = true;
  ASSERT_TRUE(found);
  Vector2 expected = Game::WorldToScreen({1, 1});
  EXPECT_NEAR(s.x, expected.x, 0.5f);
  EXPECT_NEAR(s.y, expected.y, 0.5f);
}
