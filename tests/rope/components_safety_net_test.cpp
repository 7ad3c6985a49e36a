#include <gtest/gtest.h>

#include "rope/components_fixture.h"

using namespace nest;
using namespace nest::test;

namespace {

// An egg on a rope from (0, 3), a line to draw and a net at y = -4.5.
class SafetyNetScene : public ::testing::Test {
 protected:
  Game g{ComponentsFixture()};
  Ref<GameObject> marker;
  void SetUp() override {
    g.LoadScene("SafetyNet");
    marker = Ref<GameObject>(&GameObject::Create("Marker"));
  }
};

TEST_F(SafetyNetScene, EggLostIntoTheNetStartsTheSceneOver) {
  g.Swipe({-1, 2.5f}, {1, 2.5f}, 0.3f);
  ASSERT_FALSE(g.Find("Rope")) << "the line took the rope";
  int loads = g.LogCount("Loading scene SafetyNet");
  float fell = 0;
  while (marker && fell < 3) {
    g.Frames(1);
    fell += 1.f / 60.f;
  }
  EXPECT_FALSE(marker);
  EXPECT_NEAR(fell, 1.1f, 0.3f);  // about 5.5 units of fall
  EXPECT_EQ(g.LogCount("Loading scene SafetyNet"), loads + 1);
  // Started over: the egg hangs again and stays.
  EXPECT_EQ(ChildCount(g.Find("Rope")), 14);
  g.Step(3);
  EXPECT_EQ(g.LogCount("Loading scene SafetyNet"), loads + 1);
}

TEST_F(SafetyNetScene, NothingInTheNetNothingReloads) {
  g.Step(3);
  EXPECT_TRUE(marker);
}

}  // namespace
