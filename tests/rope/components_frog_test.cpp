/*
 * Lets candies fall into the frog's trigger and follows, frame by frame, how the first is stopped,
 * shrunk and removed, and how a scene load follows. The parameterized test changes the scene index
 * before the first candy lands and checks both the active scene and the log.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/scene.h"
#include "rope/components_fixture.h"
#include "rope/frog.h"

using namespace nest;
using namespace nest::test;

namespace {

// The frog's trigger is at (0, -3); "Candy1" falls in after about 0.6 s,
// "Candy2" about 0.25 s later, then "Stone", which is no candy.
class FrogScene : public ::testing::Test {
 protected:
  Game g{ComponentsFixture()};
  FrogBehaviour* frog = nullptr;
  void SetUp() override {
    g.LoadScene("Frog");
    frog = g.Find("Frog")->GetComponent<FrogBehaviour>();
    ASSERT_NE(frog, nullptr);
  }
  // Both conditions are needed, since a kinematic body can still move at a set velocity.
  static bool Stopped(const GameObject* o) {
    auto* rb = o->GetComponent<Rigidbody2D>();
    return rb->bodyType == RigidbodyType2D::Kinematic && glm::length(rb->velocity()) == 0;
  }
  // Frames until the predicate holds (at most `limit` seconds).
  template <class F>
  float Until(F done, float limit = 3) {
    // Running out of time is no failure here, so callers check the condition themselves
    // afterwards.
    float t = 0;
    while (!done() && t < limit) {
      g.Frames(1);
      t += 1.f / 60.f;
    }
    return t;
  }
};

TEST_F(FrogScene, SwallowsTheFirstCandyStopsTheSecondThenLoads) {
  // The candy is destroyed during the test; its Ref then turns empty, which ends the loop below.
  Ref<GameObject> first(g.Find("Candy1")), second(g.Find("Candy2")), stone(g.Find("Stone"));
  Until([&] { return Stopped(first.get()); });
  ASSERT_TRUE(frog->candyCaught);
  Vector3 mouth = frog->transform().position();
  std::vector<float> scales;
  std::vector<float> gaps;
  float gone = 0;
  // Samples are taken before each frame, so the first is the untouched scale of 1. The last value
  // of gone is the time of the frame in which the candy vanished.
  while (first) {
    scales.push_back(first->transform().localScale.x);
    gaps.push_back(glm::length(first->transform().position() - mouth));
    g.Frames(1);
    gone = Time::time;
  }
  const std::vector<float> tenths{1, .9f, .8f, .7f, .6f, .5f, .4f, .3f, .2f, .1f};
  ASSERT_EQ(scales.size(), tenths.size());
  for (size_t i = 0; i < tenths.size(); ++i) {
    EXPECT_NEAR(scales[i], tenths[i], 1e-5) << "step " << i;
    if (i > 0) {
      // The scale falls by a fixed 0.1 but the distance by a tenth of what is left: 1, 0.9, 0.81.
      EXPECT_NEAR(gaps[i], gaps[i - 1] * 0.9f, 1e-4) << "step " << i;
    }
  }

  // The second candy comes in while the frog waits: stopped, not swallowed.
  Until([&] { return Stopped(second.get()); }, 0.7f);
  ASSERT_TRUE(second);
  EXPECT_TRUE(Stopped(second.get()));
  EXPECT_FLOAT_EQ(second->transform().localScale.x, 1);
  Until([&] { return stone->transform().position().y < -3.5f; }, 0.7f);
  EXPECT_EQ(stone->GetComponent<Rigidbody2D>()->bodyType, RigidbodyType2D::Dynamic);

  // The scene at build index 3 ("Restart") 0.8 s after the candy went.
  Until([&] { return g.Find("RestartButton") != nullptr; });
  // Time is only seen once per frame, hence a tolerance of one and a half frames.
  EXPECT_NEAR(Time::time - gone, 0.8f, 1.5f / 60.f);
  EXPECT_EQ(SceneManager::GetActiveScene().name, "Restart");
}

struct Target {
  const char* name;
  int index;
  const char* loaded;  // the scene active afterwards
};

class FrogTargets : public FrogScene, public ::testing::WithParamInterface<Target> {};

TEST_P(FrogTargets, LoadsOnlyAScene) {
  const Target& t = GetParam();
  frog->sceneToLoad = t.index;
  // Enough for the fall of about 0.6 s, ten frames of swallowing and the 0.8 s wait, roughly 1.6 s
  // together.
  g.Step(2.5f);
  EXPECT_EQ(SceneManager::GetActiveScene().name, t.loaded);
  bool known = t.index >= 0 && t.index < SceneManager::sceneCountInBuildSettings();
  // Index 5 reloads the scene already active, so the name alone could not tell it from a refused
  // load; the log line does.
  EXPECT_EQ(g.LogContains("FrogBehaviour 'Frog': no scene with build index " + std::to_string(t.index)), !known);
}

const Target kTargets[] = {
    {"First", 0, "Breakable"}, {"Itself", 5, "Frog"},    {"PastTheList", 6, "Frog"},
    {"FarPast", 99, "Frog"},   {"Negative", -1, "Frog"},
};
INSTANTIATE_TEST_SUITE_P(Frog, FrogTargets, ::testing::ValuesIn(kTargets),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
