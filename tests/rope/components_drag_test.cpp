/*
 * Drags objects of the "Drag" fixture scene with simulated mouse and finger input, then reads the
 * Drag component's flags, its spring and the objects' positions. A test presses, moves and lifts
 * in that order, and each helper pushes its events and runs frames, so the result can be read
 * straight afterwards. The script tests send a swipe through ParseInputScript and
 * InputScriptPlayer instead of the helpers. The last test checks only which pointer keys the
 * parser accepts and needs no scene.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/runner.h"
#include "platform/time.h"
#include "rope/components_fixture.h"
#include "rope/drag.h"

using namespace nest;
using namespace nest::test;

namespace {

// "Tack" (a kinematic body at (0, 3)) holds a rope and an egg; "Pin" is a
// tack without a body at (-1.5, 2); "Candy" lies on the floor at (1.5, -2.7).
class DragScene : public ::testing::Test {
 protected:
  Game g{ComponentsFixture()};
  Drag* drag = nullptr;
  void SetUp() override {
    g.LoadScene("Drag");
    g.Frames(1);  // its start
    drag = g.Find("Main Camera")->GetComponent<Drag>();
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null drag.
    ASSERT_NE(drag, nullptr);
  }
  // A press held with the secondary button (or a finger) from a to b.
  void Press(Vector2 a, bool touch = false, int button = 1) {
    // With touch true the button argument has no effect: PushTouch sends button -1 and finger id
    // 1.
    touch ? PushTouch(InputEvent::PointerDown, 1, a) : PushButton(InputEvent::PointerDown, button, a);
    g.Frames(1);
  }
  // Pushes one evenly spaced position per frame. Counting starts at 1 because the press was
  // already at a, and the last step lands on b: ten frames from (-1.5, 2) to (-0.5, 0) begin at
  // (-1.4, 1.8).
  void MoveTo(Vector2 a, Vector2 b, int frames, bool touch = false, int button = 1) {
    for (int i = 1; i <= frames; ++i) {
      Vector2 p = a + (b - a) * (float(i) / float(frames));
      touch ? PushTouch(InputEvent::PointerMove, 1, p) : PushButton(InputEvent::PointerMove, button, p);
      g.Frames(1);
    }
  }
  void Lift(Vector2 a, bool touch = false, int button = 1) {
    touch ? PushTouch(InputEvent::PointerUp, 1, a) : PushButton(InputEvent::PointerUp, button, a);
    g.Frames(2);
  }
  // Drops z, so a test that cares about depth reads the transform itself. The named object must
  // exist.
  Vector2 At(const std::string& name) { return Vector2(g.Find(name)->transform().position()); }
};

TEST_F(DragScene, MakesItsDraggerWithASpring) {
  GameObject* d = g.Find("dragger");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(drag->springJoint.get(), d->GetComponent<SpringJoint2D>());
  EXPECT_FALSE(drag->springJoint->connectedBody);
}

// The last two fields are the two ways of dragging, and no row expects both. A row with both false
// expects the press to take up nothing.
struct PressRow {
  const char* name;
  bool forTouch, touch;
  int button;
  Vector2 at;
  bool pulls;  // a body on the spring
  bool moves;  // a tack moved directly
};

class DragPresses : public DragScene, public ::testing::WithParamInterface<PressRow> {};

TEST_P(DragPresses, WhatAPressTakesUp) {
  const PressRow& r = GetParam();
  // Set after the scene has started, so the touch rows pass only if Drag reads the field when
  // input arrives.
  drag->forTouchScreen = r.forTouch;
  Press(r.at, r.touch, r.button);
  MoveTo(r.at, r.at + Vector2(0.2f, 0), 3, r.touch, r.button);
  // Read while the pointer is still down; the same three values are checked again after the lift,
  // when every row must be back to holding nothing.
  EXPECT_EQ(drag->dragging, r.pulls);
  EXPECT_EQ(drag->movingTransform, r.moves);
  EXPECT_EQ(bool(drag->springJoint->connectedBody), r.pulls);
  Lift(r.at + Vector2(0.2f, 0), r.touch, r.button);
  EXPECT_FALSE(drag->dragging);
  EXPECT_FALSE(drag->movingTransform);
  EXPECT_FALSE(drag->springJoint->connectedBody);
}

const PressRow kPresses[] = {
    {"TackWithSecondaryButton", false, false, 1, {0, 3}, true, false},
    {"TackWithPrimaryButton", false, false, 0, {0, 3}, true, false},
    {"CandyWithSecondaryButton", false, false, 1, {1.5f, -2.7f}, true, false},
    {"CandyWithPrimaryButton", false, false, 0, {1.5f, -2.7f}, true, false},
    {"PinWithoutBodyMovesDirectly", false, false, 1, {-1.5f, 2}, false, true},
    {"PinWithPrimaryButton", false, false, 0, {-1.5f, 2}, false, true},
    {"EggIsNotTagged", false, false, 1, {0, 1.3f}, false, false},
    {"EggIsNotTaggedForPrimaryButton", false, false, 0, {0, 1.3f}, false, false},
    {"Nothing", false, false, 1, {1.5f, 1}, false, false},
    {"TackWithAFinger", true, true, 0, {0, 3}, true, false},
    // The first finger is the primary press.
    {"TackWithAFingerWithoutTouchScreen", false, true, 0, {0, 3}, true, false},
    // A touch-screen Drag follows fingers only.
    {"PrimaryButtonIgnoredWithTouchScreen", true, false, 0, {0, 3}, false, false},
};
// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Drag, DragPresses, ::testing::ValuesIn(kPresses),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(DragScene, TackFollowsOnTheSpringAndStaysWhereLetGo) {
  Ref<GameObject> egg(g.Find("Egg"));
  Press({0, 3});
  MoveTo({0, 3}, {1.5f, 2.5f}, 30);
  // The spring pulls the tack towards the pointer rather than placing it there, so it gets time to
  // settle and a tolerance of 0.35.
  g.Step(1.5f);
  auto* rb = g.Find("Tack")->GetComponent<Rigidbody2D>();
  // A kinematic body does not answer to forces, so the tack has to be dynamic while the spring
  // holds it and kinematic again once let go.
  EXPECT_EQ(rb->bodyType, RigidbodyType2D::Dynamic);
  EXPECT_LT(glm::length(At("Tack") - Vector2(1.5f, 2.5f)), 0.35f) << At("Tack").x << ", " << At("Tack").y;
  Lift({1.5f, 2.5f});
  EXPECT_EQ(rb->bodyType, RigidbodyType2D::Kinematic);
  // Taken after the lift, so the 0.01 below measures drift since the release and not the spring's
  // lag.
  Vector2 left = At("Tack");
  g.Step(1);
  EXPECT_LT(glm::length(At("Tack") - left), 0.01f) << "a let-go tack stays put";
  // The egg hangs from it there, re-hung.
  EXPECT_NEAR(egg->transform().position().x, left.x, 0.3f);
}

TEST_F(DragScene, CandyStaysLooseAfterTheDrag) {
  Press({1.5f, -2.7f});
  MoveTo({1.5f, -2.7f}, {1.5f, -1}, 20);
  g.Step(0.5f);
  // The candy started at -2.7 and the pointer stopped at -1. Passing -1.6 proves a lift of over
  // 1.1 units while leaving room for it to sag on the spring.
  EXPECT_GT(At("Candy").y, -1.6f);
  Lift({1.5f, -1});
  EXPECT_EQ(g.Find("Candy")->GetComponent<Rigidbody2D>()->bodyType, RigidbodyType2D::Dynamic);
  g.Step(1.5f);
  EXPECT_LT(At("Candy").y, -2.4f) << "fell back to the floor";
}

TEST_F(DragScene, PinGoesExactlyWhereThePointerIs) {
  Press({-1.5f, 2});
  MoveTo({-1.5f, 2}, {-0.5f, 0}, 10);
  Vector3 p = g.Find("Pin")->transform().position();
  // No spring is involved, so the pin must match the pointer at once, with no settling time and a
  // far tighter tolerance than the tack's.
  EXPECT_NEAR(p.x, -0.5f, 1e-3);
  EXPECT_NEAR(p.y, 0, 1e-3);
  EXPECT_FLOAT_EQ(p.z, -1);
  Lift({-0.5f, 0});
  g.Step(0.5f);
  EXPECT_NEAR(At("Pin").x, -0.5f, 1e-3);
}

TEST_F(DragScene, LetsGoOfABodyDestroyedMidDrag) {
  Press({1.5f, -2.7f});
  MoveTo({1.5f, -2.7f}, {1, -1}, 10);
  ASSERT_TRUE(drag->dragging);
  Destroy(*g.Find("Candy"));
  // Frames have to run before the checks, so that the candy's removal and Drag's response to it
  // have both happened.
  g.Frames(2);
  EXPECT_FALSE(drag->dragging);
  EXPECT_FALSE(drag->springJoint->connectedBody);
  // Still pressed, passing over the tack: nothing is taken up again.
  MoveTo({1, -1}, {0, 3}, 20);
  // The tack at (0, 3) can be dragged, as the press rows show, so only the lack of a fresh press
  // keeps it from being taken here.
  EXPECT_FALSE(drag->dragging);
  EXPECT_EQ(g.Find("Tack")->GetComponent<Rigidbody2D>()->bodyType, RigidbodyType2D::Kinematic);
  Lift({0, 3});
  EXPECT_FALSE(g.LogContains("NullReference"));
  // The next press works as ever.
  Press({0, 3});
  MoveTo({0, 3}, {0.2f, 3}, 3);
  EXPECT_TRUE(drag->dragging);
}

// Drags played from an input script, as a replay plays them: a swipe held
// with the secondary button, or with a finger on a touch screen.
struct ScriptRow {
  const char* name;
  bool forTouch;
  const char* pointer;  // the script's pointer key and value
};
class DragScripts : public DragScene, public ::testing::WithParamInterface<ScriptRow> {};

TEST_P(DragScripts, ASwipeRehangsTheTack) {
  drag->forTouchScreen = GetParam().forTouch;
  // The row's pointer text is spliced in as one more key of the event object, after the swipe, so
  // it must be a complete key and value without a comma.
  std::string text = R"({"events": [{"t": 0.5, "swipe": {"from": [0, 3], "to": [1.5, 2.5], "duration": 1.5}, )" +
                     std::string(GetParam().pointer) + "}]}";
  std::vector<ScriptEvent> ev;
  std::string err;
  ASSERT_TRUE(ParseInputScript(text, ev, err)) << err;
  InputScriptPlayer player(ev);
  double start = Time::timeAsDouble;
  bool pulled = false;
  // The swipe runs from 0.5 s to 2 s, so three seconds cover it and leave one more for the release
  // to show.
  while (Time::timeAsDouble < start + 3) {
    // Script times count from the start of the loop, not of the game. The player gets the time the
    // coming frame will reach, so the first call passes 1/60 and not 0.
    player.BeforeFrame(Time::timeAsDouble - start + 1.0 / 60.0);
    g.Frames(1);
    // Remembers a drag seen in any frame, because by the end of the loop the swipe has let go and
    // the flag is false again.
    pulled = pulled || drag->dragging;
  }
  EXPECT_TRUE(pulled);
  EXPECT_FALSE(drag->dragging) << "the swipe's end lets go";
  EXPECT_EQ(g.Find("Tack")->GetComponent<Rigidbody2D>()->bodyType, RigidbodyType2D::Kinematic);
  EXPECT_LT(glm::length(At("Tack") - Vector2(1.5f, 2.5f)), 0.35f) << At("Tack").x << ", " << At("Tack").y;
}

const ScriptRow kScripts[] = {{"SecondaryButton", false, R"("button": 1)"}, {"Finger", true, R"("finger": 0)"}};
INSTANTIATE_TEST_SUITE_P(Drag, DragScripts, ::testing::ValuesIn(kScripts),
                         [](const auto& i) { return std::string(i.param.name); });

// Accepted rows show the defaults, button 0 and finger -1 for none. Refused ones mark the limits:
// button 3 or a fraction, finger -1 or 10, both keys together, or either key on an event that is
// not a pointer's.
TEST(DragScriptPointers, ParsedOrRefused) {
  struct Row {
    const char* event;
    bool ok;
    int button, finger;
  } rows[] = {
      {R"("down": [0, 0])", true, 0, -1},
      {R"("down": [0, 0], "button": 1)", true, 1, -1},
      {R"("tap": [0, 0], "finger": 3)", true, 0, 3},
      {R"("swipe": {"from": [0, 0], "to": [1, 0]}, "button": 2)", true, 2, -1},
      {R"("down": [0, 0], "button": 3)", false, 0, 0},
      {R"("down": [0, 0], "button": 1.5)", false, 0, 0},
      {R"("down": [0, 0], "finger": -1)", false, 0, 0},
      {R"("down": [0, 0], "finger": 10)", false, 0, 0},
      {R"("down": [0, 0], "button": 1, "finger": 0)", false, 0, 0},
      {R"("click": "Main Camera", "button": 1)", false, 0, 0},
      {R"("key": "C", "finger": 0)", false, 0, 0},
  };
  for (const Row& r : rows) {
    std::vector<ScriptEvent> ev;
    std::string err;
    bool ok = ParseInputScript(std::string(R"({"events": [{"t": 1, )") + r.event + "}]}", ev, err);
    EXPECT_EQ(ok, r.ok) << r.event << ": " << err;
    // A refused row must explain itself and has no event to compare, so its button and finger
    // values are unused.
    if (!ok) {
      EXPECT_FALSE(err.empty());
      continue;
    }
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].button, r.button) << r.event;
    EXPECT_EQ(ev[0].finger, r.finger) << r.event;
  }
}

}  // namespace
