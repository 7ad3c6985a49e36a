#include <gtest/gtest.h>

#include <string>

#include "rope/components_fixture.h"

using namespace nest;
using namespace nest::test;

namespace {

// The restart button is at (2.2, 4.3); an egg swings on a rope below.
class RestartScene : public ::testing::Test {
 protected:
  Game g{ComponentsFixture()};
  Ref<GameObject> marker;
  void SetUp() override {
    g.LoadScene("Restart");
    g.Step(0.5f);
    // Left only in this copy of the scene.
    marker = Ref<GameObject>(&GameObject::Create("Marker"));
  }
  bool Reloaded() const { return !marker && g.Find("RestartButton"); }
};

struct Fingers {
  const char* name;
  int count;
  bool reloads;
};

class RestartFingers : public RestartScene, public ::testing::WithParamInterface<Fingers> {};

TEST_P(RestartFingers, ReloadAtOnceFromThree) {
  const Fingers& f = GetParam();
  for (int i = 0; i < f.count; ++i) PushTouch(InputEvent::PointerDown, i + 1, {-2.f + float(i) * 0.5f, -1});
  g.Frames(1);
  EXPECT_EQ(Reloaded(), f.reloads);
  for (int i = 0; i < f.count; ++i) PushTouch(InputEvent::PointerUp, i + 1, {-2.f + float(i) * 0.5f, -1});
  g.Frames(2);
  EXPECT_EQ(Reloaded(), f.reloads);
}

const Fingers kFingers[] = {
    {"One", 1, false},
    {"Two", 2, false},
    {"Three", 3, true},
    {"Four", 4, true},
};
INSTANTIATE_TEST_SUITE_P(Restart, RestartFingers, ::testing::ValuesIn(kFingers),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(RestartScene, PressingTheButtonReloads) {
  g.Tap({2.2f, 4.3f});
  EXPECT_TRUE(Reloaded());
  // Back to the start: the egg swings from where the scene puts it.
  EXPECT_NEAR(g.Find("Egg")->transform().position().y, 3 - 1.4f * 0.7071f - 0.33f, 0.1f);
}

TEST_F(RestartScene, PressingBesideTheButtonDoesNot) {
  g.Tap({1, 4.3f});
  EXPECT_FALSE(Reloaded());
}

}  // namespace
