// References the physics world keeps across frames and across game code:
// objects are known by identity, not by address, and a report survives
// game code that destroys what it is about.
#include <gtest/gtest.h>

#include <cstdint>

#include "physics_support.h"
#include "platform/physics.h"
#include "platform/physics_world.h"
#include "platform/scene.h"
#include "support/harness.h"

using namespace nest;
using namespace nest::test;

namespace {
// Notes the trigger reports it gets; destroys its target at once on the first.
class Demolisher : public Behaviour {
 public:
  std::vector<std::string>* seen = nullptr;
  Ref<GameObject> target;
  void OnTriggerEnter2D(Collider2D& c) override {
    seen->push_back(gameObject().name + " saw " + c.gameObject().name);
    if (GameObject* t = target.get()) DestroyImmediate(*t);
  }
};
}  // namespace

TEST(PhysicsReferences, BodyMovedUnderANewParentAtAFreedAddressStaysWhereItsBodyIs) {
  Game g;
  // A free body under a plain holder, listed before a moving body elsewhere.
  GameObject& holder = MakeObject("Holder", {5, 0});
  GameObject& free = MakeObject("Free", {5, 1}, &holder.transform());
  AddBody(free).gravityScale = 0;
  GameObject& root = MakeObject("Root", {0, 0});
  GameObject& carrier = MakeObject("Carrier", {0, 0}, &root.transform());
  Rigidbody2D& carrierRb = AddBody(carrier);
  carrierRb.gravityScale = 0;
  g.Step(0.1f);

  // In one frame: the free body leaves its holder, the holder goes, and the
  // body moves under a new object on the carrier.
  free.transform().SetParent(nullptr);
  auto oldHolder = reinterpret_cast<uintptr_t>(&holder);
  DestroyImmediate(holder);
  GameObject& mount = MakeObject("Mount", {5, 0}, &carrier.transform());
  if (reinterpret_cast<uintptr_t>(&mount) != oldHolder) GTEST_SKIP() << "the allocator did not reuse the address";
  free.transform().SetParent(&mount.transform());
  carrierRb.SetVelocity({0, -10});
  Rigidbody2D& freeRb = *free.GetComponent<Rigidbody2D>();
  freeRb.SetVelocity({1, 0});
  g.Step(0.5f);

  // The carrier went down and the free body sideways, each on its own: the
  // carrier is pulled back into its transform before the body under it.
  EXPECT_LT(carrier.transform().position().y, -4.f);
  Vector2 body = freeRb.position();
  Vector3 seen = free.transform().position();
  EXPECT_GT(body.x, 5.4f);
  EXPECT_NEAR(body.y, 1.f, 1e-3f);
  EXPECT_NEAR(seen.x, body.x, 1e-3f);
  EXPECT_NEAR(seen.y, body.y, 1e-3f);
}

TEST(PhysicsReferences, TriggerHandlerThatDestroysItsBodyObjectEndsTheReport) {
  Game g;
  std::vector<std::string> seen;
  GameObject& zone = MakeObject("Zone", {0, 0});
  AddBox(zone, {4, 0.5f}, true);
  zone.AddComponent<Demolisher>().seen = &seen;
  // A sensor on a child of a falling body: its report goes to the sensor's
  // object, then to the body's, which the sensor's handler destroys.
  GameObject& carrier = MakeObject("Carrier", {0, 2});
  AddBody(carrier);
  GameObject& sensor = MakeObject("Sensor", {0, 2}, &carrier.transform());
  AddBox(sensor, {0.4f, 0.4f});
  auto& demolisher = sensor.AddComponent<Demolisher>();
  demolisher.seen = &seen;
  demolisher.target = Ref<GameObject>(&carrier);
  carrier.AddComponent<Demolisher>().seen = &seen;

  g.Step(1.5f);
  EXPECT_EQ(g.Find("Carrier"), nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"Zone saw Sensor", "Sensor saw Zone"}));
}

TEST(PhysicsReferences, ShutdownWithADetachedColliderFreesEachBodyOnce) {
  std::unique_ptr<GameObject> kept;
  {
    Game g;
    GameObject& post = MakeObject("Post", {0, 0});
    AddBox(post, {1, 1});  // on a static body of its own
    GameObject& crate = MakeObject("Crate", {0, 2});
    AddBody(crate);
    AddBox(crate, {1, 1});
    g.Step(0.1f);
    // Taken out of its scene, the post outlives the engine run with its
    // collider still in the world.
    kept = SceneManager::GetActiveScene().ReleaseRoot(post);
  }
  EXPECT_EQ(physics::World::Get(), nullptr);
  EXPECT_EQ(kept->GetComponent<BoxCollider2D>()->shapeCount(), 0);
  kept.reset();
}
