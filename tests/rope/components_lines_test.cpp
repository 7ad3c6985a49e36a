/*
 * Drags a finger along straight strokes in the Lines scene and checks, frame by frame, which of
 * two ropes vanish. Each case presses, moves in small steps, inspects the drawn points while the
 * finger is still down, then releases and looks at the ropes and their eggs. Refs taken at the
 * start tell later whether an object still exists. A last test takes the line template away and
 * expects a log message and an untouched rope.
 */
#include <gtest/gtest.h>

#include <string>

#include "rope/components_fixture.h"
#include "rope/line_manager.h"

using namespace nest;
using namespace nest::test;

namespace {

struct Stroke {
  const char* name;
  Vector2 from, to;
  bool wipesA, wipesB;
};

class LineStrokes : public ::testing::TestWithParam<Stroke> {
 protected:
  Game g{ComponentsFixture()};
};

// Two ropes of 14 links hang at x = -1 and x = 1 from y = 3 down to y = 1.6.
TEST_P(LineStrokes, WipeWholeRopesTheyTouch) {
  const Stroke& s = GetParam();
  g.LoadScene("Lines");
  Ref<GameObject> ropeA(g.Find("RopeA")), ropeB(g.Find("RopeB"));
  auto* manager = g.Find("Lines")->GetComponent<LineManager>();
  g.Down(s.from);
  g.Frames(1);
  ASSERT_TRUE(manager->line);
  Ref<GameObject> line = manager->line;
  Ref<LineBehaviour> drawn = manager->activeLine;
  ASSERT_TRUE(drawn);
  const int steps = 30;
  for (int i = 1; i <= steps; ++i) {
    g.Move(s.from + (s.to - s.from) * (float(i) / steps));
    g.Frames(1);
    // A rope goes whole, in one frame; its holder follows on the next.
    for (auto* r : {&ropeA, &ropeB})
      if (*r) {
        int n = ChildCount(r->get());
        EXPECT_TRUE(n == 14 || n == 0) << r->get()->name << " has " << n << " links";
      }
  }
  // What was drawn stays on the finger's path, points 0.1 apart, though
  // the line object eases after the finger.
  ASSERT_GE(drawn->points.size(), 2u);
  Vector2 at = Vector2(drawn->transform().position());
  Vector2 dir = glm::normalize(s.to - s.from);
  for (size_t i = 0; i < drawn->points.size(); ++i) {
    // Points are offsets from the line object, so its position is added back. With dir of length
    // 1, the cross product below is the distance from the stroke.
    Vector2 w = at + drawn->points[i] - s.from;
    EXPECT_NEAR(w.x * dir.y - w.y * dir.x, 0, 1e-3) << "point " << i << " off the stroke";
    if (i > 0) {
      EXPECT_GT(glm::length(drawn->points[i] - drawn->points[i - 1]), 0.1f);
    }
  }
  // Gaps above 0.1 bound the count: the 4 unit stroke has room for at most 40 gaps, so 41 points,
  // and its limit of 42 leaves one spare.
  EXPECT_LE(drawn->points.size(), size_t(glm::length(s.to - s.from) / 0.1f) + 2);
  g.Up(s.to);
  g.Frames(2);
  EXPECT_FALSE(line) << "the line goes with the release";
  EXPECT_FALSE(manager->activeLine);
  EXPECT_EQ(!ropeA, s.wipesA);
  EXPECT_EQ(!ropeB, s.wipesB);
  // What is left keeps its egg up.
  g.Step(1);
  EXPECT_EQ(g.Find("EggA")->transform().position().y < 0, s.wipesA);
  EXPECT_EQ(g.Find("EggB")->transform().position().y < 0, s.wipesB);
}

const Stroke kStrokes[] = {
    {"AcrossOneRope", {-2, 2.5f}, {-0.3f, 2.5f}, true, false},
    {"AcrossBothRopes", {-2, 2.2f}, {2, 2.2f}, true, true},
    {"DownAlongsideARope", {-0.6f, 3}, {-0.6f, 1}, false, false},
    {"BelowTheEggs", {-2.5f, -1}, {2.5f, -1}, false, false},
};
INSTANTIATE_TEST_SUITE_P(Lines, LineStrokes, ::testing::ValuesIn(kStrokes),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(LineManagerData, WithoutALineTemplateDrawsNothingAndSaysSo) {
  Game g(ComponentsFixture());
  g.LoadScene("Lines");
  g.Find("Lines")->GetComponent<LineManager>()->linePrefab.reset();
  // The same path wipes RopeA in AcrossOneRope, so the rope surviving here shows that nothing was
  // drawn.
  g.Swipe({-2, 2.5f}, {-0.3f, 2.5f}, 0.3f);
  EXPECT_TRUE(g.LogContains("LineManager: no linePrefab"));
  EXPECT_TRUE(g.Find("RopeA"));
}

}  // namespace
