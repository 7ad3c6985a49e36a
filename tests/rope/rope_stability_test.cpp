#include <gtest/gtest.h>

#include "platform/scene.h"
#include "rope/rope2d.h"
#include "rope/rope_cutter.h"
#include "rope/rope_fixture.h"
#include "rope/runtime_rope.h"

using namespace nest;
using namespace nest::test;

namespace {

class Stability : public ::testing::Test {
 protected:
  Game g;
  Rope2D rope;
  GameObject* chain = nullptr;
  void SetUp() override {
    MakeCamera();
    chain = ChainTemplate();
    rope.Initialize(chain, 50);
  }
  GameObject& Tie(GameObject& a, GameObject& b) {
    GameObject& holder = GameObject::Create("Chains Holder");
    rope.CreateRope(holder, *chain, a.transform(), b.transform(), false, false, true, true, true, true, nullptr, 0.08f);
    return holder;
  }
  // Steps `seconds`, tracking the worst joint gap and the fastest body.
  void Watch(float seconds, float& worstGap, float& fastest) {
    for (int f = 0; f < int(seconds * 60); ++f) {
      g.Frames(1);
      for (Scene* s : SceneManager::LoadedScenes())
        for (auto& r : s->roots()) {
          worstGap = std::max(worstGap, WorstGap(*r));
          // Ropes still hanging and the egg; cut-off links fall freely, with cause.
          if (r->name != "Chains Holder" && r->name != "Egg") continue;
          for (auto* rb : r->GetComponentsInChildren<Rigidbody2D>())
            fastest = std::max(fastest, glm::length(rb->velocity()));
        }
    }
  }
};

}  // namespace

TEST_F(Stability, SixtyLinkRopeHoldsTheEggForThirtySeconds) {
  float S = Rope2D::Spacing(*chain);
  GameObject& a = MakeAnchor({-1, 3, 0});
  // A long slanted rope of 60 links: the egg swings down and across.
  Vector3 dir = glm::normalize(Vector3(0.5f, -1, 0));
  GameObject& egg = MakeEgg(Vector3(-1, 3, 0) + dir * (59.5f * S));
  GameObject& holder = Tie(a, egg);
  ASSERT_EQ(holder.transform().childCount(), 60);
  float gap = 0, fastest = 0;
  Watch(1, gap, fastest);  // the end rods reach their length in the first steps
  gap = fastest = 0;
  Watch(29, gap, fastest);
  EXPECT_LT(gap, 0.02f);
  // A free fall from the anchor height reaches about 10 units/s; nothing should beat 20.
  EXPECT_LT(fastest, 20.f);
  // Still on its rope near where a 6-unit rope can hold it.
  EXPECT_LT(glm::length(Vector2(egg.transform().position() - a.transform().position())), 7.f);
}

TEST_F(Stability, ThreeRopesOneCutStayWhole) {
  GameObject* cutterT = Resources::LoadTemplate("Rope/cutter");
  Instantiate(*cutterT);
  GameObject& egg = MakeEgg({0, 0.5f, 0});
  GameObject& a1 = MakeAnchor({-1.5f, 2.5f, 0}, "A1");
  GameObject& a2 = MakeAnchor({1.5f, 2.5f, 0}, "A2");
  GameObject& a3 = MakeAnchor({0, 3.0f, 0}, "A3");
  Tie(a1, egg);
  Tie(a2, egg);
  Tie(a3, egg);
  float gap = 0, fastest = 0;
  Watch(2, gap, fastest);
  gap = fastest = 0;
  // Cut the left rope with a swipe.
  g.Swipe({-1.2f, 1.0f}, {-0.4f, 2.2f}, 0.1f);
  Watch(28, gap, fastest);
  EXPECT_LT(gap, 0.02f);
  EXPECT_LT(fastest, 20.f);
  Vector3 p = egg.transform().position();
  EXPECT_GT(p.y, -3.f);  // still held by the two others
}

TEST_F(Stability, EggSwungHardStaysOnItsRope) {
  GameObject& a = MakeAnchor({0, 3, 0});
  GameObject& egg = MakeEgg({0, 1, 0});
  Tie(a, egg);
  float gap = 0, fastest = 0;
  Watch(1, gap, fastest);
  gap = fastest = 0;
  egg.GetComponent<Rigidbody2D>()->SetVelocity({12, 0});
  Watch(10, gap, fastest);
  EXPECT_LT(gap, 0.02f);
  EXPECT_LT(glm::length(Vector2(egg.transform().position() - a.transform().position())), 2.5f);
}

// The scene rope: a nail re-tying the egg, ropes along a chain of points, warnings.
class SceneRope : public Stability {
 protected:
  RuntimeRope* rr = nullptr;
  void SetUp() override {
    Stability::SetUp();
    GameObject* t = Resources::LoadTemplate("Rope/RuntimeRope");
    ASSERT_NE(t, nullptr);
    rr = Instantiate(*t).GetComponent<RuntimeRope>();
    g.Frames(1);  // Start: the pool of 50
  }
};

TEST_F(SceneRope, PoolIsPreparedAndTheTemplateHingeDisabled) {
  ASSERT_TRUE(rr->rope.ropePool);
  EXPECT_EQ(rr->rope.ropePool->pooledObjects.size(), 50u);
  EXPECT_FALSE(rr->chainObject->GetComponent<HingeJoint2D>()->enabled());
  EXPECT_EQ(RuntimeRope::runRope.get(), rr);
}

TEST_F(SceneRope, WarningsForMissingOrSameAnchors) {
  rr->CreateRope();
  EXPECT_TRUE(g.LogContains("PointA Isn't Assigned"));
  rr->pointA = Ref<Transform>(&MakeAnchor({0, 2, 0}).transform());
  rr->CreateRope();
  EXPECT_TRUE(g.LogContains("PointB Isn't Assigned"));
  rr->pointB = rr->pointA;
  rr->CreateRope();
  EXPECT_TRUE(g.LogContains("Same Object Is Assigned For Both PointA and PointB"));
  EXPECT_EQ(GameObject::Find("Chains Holder"), nullptr);
}

TEST_F(SceneRope, PointsHolderBuildsARopePerPairAtOnce) {
  for (bool closeLoop : {true, false}) {
    GameObject& points = GameObject::Create("points");
    for (int i = 0; i < 3; ++i) {
      GameObject& p = MakeAnchor({-1.f + float(i), 2.f - float(i % 2), 0}, "p" + std::to_string(i));
      p.transform().SetParent(&points.transform());
    }
    rr->pointsHolder = Ref<Transform>(&points.transform());
    rr->connectEndPoints = closeLoop;
    rr->CreateRope();
    g.Step(0.5f);
    EXPECT_EQ(GameObject::FindGameObjectsWithTag("rope2D").size() > 0, true);
    int holders = 0;
    for (auto& r : SceneManager::GetActiveScene().roots())
      if (r->name == "Chains Holder" && r->transform().childCount() > 0) ++holders;
    EXPECT_EQ(holders, closeLoop ? 3 : 2);
    for (auto& r : SceneManager::GetActiveScene().GetRootGameObjects())
      if (r->name == "Chains Holder" || r->name == "points") DestroyImmediate(*r);
  }
}

TEST_F(SceneRope, NailTiesTheEggWithAFreshRopeBuiltLinkByLink) {
  GameObject& nail = MakeAnchor({0, 2, 0}, "nail");
  GameObject& egg = MakeEgg({0.5f, 0.8f, 0});
  rr->pointA = Ref<Transform>(&nail.transform());
  rr->pointB = Ref<Transform>(&egg.transform());
  rr->CreateRope();
  GameObject* holder = GameObject::Find("Chains Holder");
  ASSERT_NE(holder, nullptr);
  g.Frames(1);
  int early = holder->transform().childCount();
  g.Step(0.5f);
  EXPECT_GT(holder->transform().childCount(), early);  // one link per 0.01 s
  EXPECT_EQ(egg.GetComponent<DistanceJoint2D>()->connectedBody.get(),
            holder->transform().GetChild(holder->transform().childCount() - 1).GetComponent<Rigidbody2D>());
  // The width came from the template, and stays.
  EXPECT_FLOAT_EQ(rr->ropeWidth, 0.08f);
  // A second rope from the same nail adds a joint on it.
  rr->pointB = Ref<Transform>(&MakeEgg({-0.5f, 0.8f, 0}).transform());
  rr->CreateRope();
  EXPECT_EQ(nail.GetComponents<DistanceJoint2D>().size(), 2u);
  EXPECT_EQ(nail.GetComponent<Rigidbody2D>()->bodyType, RigidbodyType2D::Kinematic);
}

TEST_F(SceneRope, DevelopmentKeysBuildAndDismantle) {
  rr->pointA = Ref<Transform>(&MakeAnchor({0, 2, 0}).transform());
  rr->pointB = Ref<Transform>(&MakeEgg({0, 0.5f, 0}).transform());
  g.Key("C");
  g.Step(0.5f);
  GameObject* holder = GameObject::Find("Chains Holder");
  ASSERT_NE(holder, nullptr);
  Ref<GameObject> ref(holder);
  g.Key("R");
  g.Frames(1);
  EXPECT_FALSE(ref);
}
