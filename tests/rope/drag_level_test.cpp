// Level 73's tack dragged as players do: with the left button, a finger or
// the right button. A press that begins on the tack carries it and cuts
// nothing (the egg's rope hangs from it); one that begins elsewhere cuts.
#include <gtest/gtest.h>

#include <string>

#include "level/level_support.h"
#include "rope/components_fixture.h"
#include "rope/drag.h"
#include "rope/rope_cutter.h"

using namespace nest;
using namespace nest::test;

namespace {

constexpr Vector2 kTack{-1.4f, 3.0f};
constexpr float kNestX = 0.2f;

struct Pointer {
  const char* name;
  int button;  // a mouse button, or -1 for the finger
};

void Push(const Pointer& p, InputEvent::Kind k, Vector2 at) {
  p.button < 0 ? PushTouch(k, 0, at) : PushButton(k, p.button, at);
}

int Links() { return int(GameObject::FindGameObjectsWithTag("rope2D").size()); }

class DragLevel73 : public ::testing::Test {
 protected:
  LevelScene s{73};
  RopeCutter* cutter = nullptr;
  void SetUp() override {
    s.g.Step(1.0f);
    if (GameObject* o = s.g.Find("Cutter")) cutter = o->GetComponent<RopeCutter>();
  }
  Vector2 Tack() { return Vector2(s.L("Tack")->transform().position()); }
  Vector2 Egg() { return Vector2(s.egg()->transform().position()); }
  // Pressed at `from`, moved to `to` over `frames`, held `hold` s, released.
  // Returns whether the cutter was ever cutting meanwhile.
  bool Carry(const Pointer& p, Vector2 from, Vector2 to, int frames, float hold) {
    bool cut = false;
    Push(p, InputEvent::PointerDown, from);
    s.g.Frames(1);
    cut = cut || (cutter && cutter->cutting);
    for (int i = 1; i <= frames; ++i) {
      Push(p, InputEvent::PointerMove, from + (to - from) * (float(i) / float(frames)));
      s.g.Frames(1);
      cut = cut || (cutter && cutter->cutting);
    }
    for (int i = 0; i < int(hold * 60); ++i) {
      s.g.Frames(1);
      cut = cut || (cutter && cutter->cutting);
    }
    Push(p, InputEvent::PointerUp, to);
    s.g.Frames(2);
    return cut;
  }
};

class DragLevel73Pointers : public DragLevel73, public ::testing::WithParamInterface<Pointer> {};

// Carried to the right and a little down, over the nest: the path sweeps
// through where the rope hung, and nothing is cut. Then a swipe across the
// rope drops the egg onto the slope, and it rolls into the nest.
TEST_P(DragLevel73Pointers, CarriesTheEggOverTheNestWithTheRopeWhole) {
  ASSERT_NE(cutter, nullptr);
  int links = Links();
  ASSERT_GT(links, 0);
  Vector2 to{kNestX, 2.2f};
  EXPECT_FALSE(Carry(GetParam(), kTack, to, 36, 1.5f)) << "the cutter stood down for the drag";
  EXPECT_FALSE(s.g.LogContains("切割的是"));
  EXPECT_EQ(Links(), links) << "the rope stays whole";
  EXPECT_LT(glm::length(Tack() - to), 0.35f) << Tack().x << ", " << Tack().y;
  EXPECT_EQ(s.L("Tack")->GetComponent<Rigidbody2D>()->bodyType, RigidbodyType2D::Kinematic);
  s.g.Step(1.5f);
  EXPECT_NEAR(Egg().x, Tack().x, 0.3f) << "the egg hangs from the tack";
  EXPECT_NEAR(Egg().x, kNestX, 0.4f) << "over the nest";

  s.g.Swipe({Tack().x - 0.6f, Tack().y - 0.8f}, {Tack().x + 0.6f, Tack().y - 0.8f}, 0.1f);
  EXPECT_TRUE(s.g.LogContains("切割的是"));
  s.g.Step(6.0f);
  EXPECT_EQ(progress::Level(73).Get(), "win");
}

const Pointer kPointers[] = {{"LeftButton", 0}, {"Finger", -1}, {"RightButton", 1}};
INSTANTIATE_TEST_SUITE_P(Level73, DragLevel73Pointers, ::testing::ValuesIn(kPointers),
                         [](const auto& i) { return std::string(i.param.name); });

// A swipe that begins beside the tack and passes over it is a cut, as ever:
// the rope is cut and the tack stays where it was.
TEST_F(DragLevel73, ASwipeBegunOffTheTackCutsAndLeavesTheTack) {
  s.g.Swipe({-2.4f, 2.2f}, {-0.6f, 3.2f}, 0.2f);
  EXPECT_TRUE(s.g.LogContains("切割的是"));
  EXPECT_LT(glm::length(Tack() - kTack), 1e-4f);
  EXPECT_EQ(s.L("Tack")->GetComponent<Rigidbody2D>()->bodyType, RigidbodyType2D::Kinematic);
}

// The rope's first link lies inside the tack's circle, drawn over it: a
// press there still takes the tack, not the rope.
TEST_F(DragLevel73, APressOnTheRopesFirstLinkInsideTheTackCarriesTheTack) {
  int links = Links();
  Vector2 onLink = kTack + Vector2(0, -0.1f);
  ASSERT_TRUE(Physics2D::OverlapPointAll(onLink).size() >= 2) << "a link and the tack under the press";
  EXPECT_FALSE(Carry({"LeftButton", 0}, onLink, onLink + Vector2(0.8f, 0), 20, 0.5f));
  EXPECT_EQ(Links(), links);
  EXPECT_GT(Tack().x, kTack.x + 0.5f);
}

}  // namespace
