// A level that draws lines (level 80: the egg in a V of two ropes over the
// nest), played headless with injected strokes: the lines wipe whole
// ropes, the cutter stands down, and every other level still cuts.
#include <gtest/gtest.h>

#include "level/level_support.h"
#include "rope/line_manager.h"
#include "rope/rope_cutter.h"

using namespace nest;
using namespace nest::test;

namespace {

constexpr int kLineLevel = 80;

// Links left on a rope of the level; 0 once it is wiped (or its holder gone).
int Links(LevelScene& s, const std::string& rope) {
  GameObject* r = s.L(rope);
  return r ? r->transform().childCount() : 0;
}

LineManager* Lines(LevelScene& s) {
  GameObject* l = s.L("Lines");
  return l ? l->GetComponent<LineManager>() : nullptr;
}

// Presses at `from` and draws to `to` in `frames` frames, keeping the button down.
void Draw(Game& g, Vector2 from, Vector2 to, int frames = 9) {
  g.Down(from);
  g.Frames(1);
  for (int i = 1; i <= frames; ++i) {
    g.Move(from + (to - from) * (float(i) / float(frames)));
    g.Frames(1);
  }
}

Vector2 RopeMiddle(LevelScene& s, const std::string& rope) {
  Transform& r = s.L(rope)->transform();
  return Vector2(r.GetChild(r.childCount() / 2).position());
}

TEST(LineLevel, OneStrokeAcrossBothRopesWipesThemAtOnceAndTheEggDropsStraightIn) {
  LevelScene s(kLineLevel);
  ASSERT_TRUE(Lines(s));
  s.g.Step(0.5f);
  const int linksL = Links(s, "RopeL"), linksR = Links(s, "RopeR");
  ASSERT_GT(linksL, 3);
  ASSERT_GT(linksR, 3);
  Vector2 l = RopeMiddle(s, "RopeL"), r = RopeMiddle(s, "RopeR");
  float eggX = s.egg()->transform().position().x;
  // A quick stroke, as a player's, a little past each rope.
  Vector2 from = l - Vector2(0.4f, 0), to = r + Vector2(0.4f, 0);
  s.g.Down(from);
  s.g.Frames(1);
  int goneL = -1, goneR = -1;
  for (int i = 1; i <= 12; ++i) {
    s.g.Move(from + (to - from) * (float(std::min(i, 6)) / 6.f));
    s.g.Frames(1);
    // A rope goes whole, in one frame.
    int nl = Links(s, "RopeL"), nr = Links(s, "RopeR");
    EXPECT_TRUE(nl == 0 || nl == linksL) << "RopeL has " << nl << " links";
    EXPECT_TRUE(nr == 0 || nr == linksR) << "RopeR has " << nr << " links";
    if (nl == 0 && goneL < 0) goneL = i;
    if (nr == 0 && goneR < 0) goneR = i;
  }
  ASSERT_GE(goneL, 0);
  ASSERT_GE(goneR, 0);
  EXPECT_LE(std::abs(goneL - goneR), 2) << "both went within a stroke's few frames";
  // Held on: the line stays drawn while the egg falls, with no rope on it.
  ASSERT_TRUE(Lines(s)->line);
  Ref<GameObject> line = Lines(s)->line;
  float maxDrift = 0;
  for (int i = 0; i < 300 && progress::Level(kLineLevel).Get() != progress::kWin; ++i) {
    s.g.Frames(1);
    if (EggNew* e = s.egg(); e && e->transform().position().y > -2.0f)
      maxDrift = std::max(maxDrift, std::abs(e->transform().position().x - eggX));
  }
  EXPECT_EQ(progress::Level(kLineLevel).Get(), progress::kWin) << "the straight drop lands in the nest";
  EXPECT_LT(maxDrift, 0.3f) << "the egg dropped straight";
  // The won level is put away, and the line held over it goes with it.
  s.g.Frames(2);
  EXPECT_FALSE(line);
  EXPECT_FALSE(s.g.LogContains("切割的是")) << "the cutter never cut";
}

// A flick, as a player swipes to cut, released just past the second rope:
// the stretch drawn in the release frame takes its rope too.
TEST(LineLevel, AQuickFlickEndingJustPastTheRopesWipesBoth) {
  for (float dir : {1.f, -1.f}) {
    SCOPED_TRACE(dir > 0 ? "left to right" : "right to left");
    LevelScene s(kLineLevel);
    std::vector<ScriptEvent> events;
    std::string err;
    std::string script = R"({"events": [{"t": 0.8, "swipe": {"from": [)" + std::to_string(-dir) +
                         R"(, 2.45], "to": [)" + std::to_string(dir) + R"(, 2.45], "duration": 0.1}}]})";
    ASSERT_TRUE(ParseInputScript(script, events, err)) << err;
    PlayInput(events, 1.0);
    EXPECT_EQ(Links(s, "RopeL"), 0);
    EXPECT_EQ(Links(s, "RopeR"), 0);
    PlayInput({}, 6.0);
    EXPECT_EQ(progress::Level(kLineLevel).Get(), progress::kWin);
  }
}

TEST(LineLevel, AStrokeAcrossOneRopeWipesItWholeAndTheEggSwingsOnTheOther) {
  LevelScene s(kLineLevel);
  s.g.Step(0.5f);
  int linksR = Links(s, "RopeR");
  Vector2 l = RopeMiddle(s, "RopeL");
  Draw(s.g, l + Vector2(-0.4f, -0.3f), l + Vector2(0.4f, 0.3f));
  EXPECT_EQ(Links(s, "RopeL"), 0) << "every link of the rope, not just one";
  EXPECT_EQ(Links(s, "RopeR"), linksR);
  Ref<GameObject> line = Lines(s)->line;
  ASSERT_TRUE(line);
  s.g.Up(l + Vector2(0.4f, 0.3f));
  s.g.Frames(2);
  EXPECT_FALSE(line) << "releasing removes the line";
  EXPECT_FALSE(Lines(s)->activeLine);
  float x0 = s.egg()->transform().position().x;
  s.g.Step(0.5f);
  EXPECT_GT(s.egg()->transform().position().x, x0 + 0.3f) << "it swings right on the rope left";
  EXPECT_EQ(Links(s, "RopeR"), linksR);
}

TEST(LineLevel, ALineHeldStillWipesTheRopeThatSwingsIntoIt) {
  LevelScene s(kLineLevel);
  s.g.Step(0.5f);
  // Under the right hook, out of the right rope's way as it hangs now.
  Transform& r = s.L("RopeR")->transform();
  Vector2 hook(r.GetChild(0).position());
  Vector2 l = RopeMiddle(s, "RopeL");
  Draw(s.g, l + Vector2(-0.4f, -0.3f), l + Vector2(0.4f, 0.3f));
  s.g.Up(l + Vector2(0.4f, 0.3f));
  s.g.Frames(1);
  ASSERT_EQ(Links(s, "RopeL"), 0);
  ASSERT_GT(Links(s, "RopeR"), 3);
  // The trap: straight down from the hook, where the rope comes as the egg swings under it.
  Draw(s.g, hook + Vector2(0, -0.5f), hook + Vector2(0, -1.4f), 3);
  EXPECT_GT(Links(s, "RopeR"), 3) << "drawn clear of the rope";
  int waited = 0;
  while (Links(s, "RopeR") > 0 && waited < 120) {
    s.g.Frames(1);
    ++waited;
  }
  EXPECT_EQ(Links(s, "RopeR"), 0) << "the swinging rope met the held line";
  EXPECT_GT(waited, 3) << "it took the rope as it came, not as it was drawn";
  EXPECT_TRUE(Lines(s)->line) << "still held";
}

TEST(LineLevel, TheCutterStandsDownOnlyInALevelThatDrawsLines) {
  {
    LevelScene s(kLineLevel);
    for (auto& root : s.g.Find("GameManager")->scene()->roots())
      for (auto* c : root->GetComponentsInChildren<RopeCutter>(true)) EXPECT_FALSE(c->gameObject().activeSelf());
    // A swipe across the left rope wipes it with a line; the cutter never cuts.
    Vector2 l = RopeMiddle(s, "RopeL");
    s.g.Swipe(l + Vector2(-0.5f, 0), l + Vector2(0.5f, 0), 0.1f);
    s.g.Frames(3);
    EXPECT_EQ(Links(s, "RopeL"), 0);
    EXPECT_FALSE(s.g.LogContains("切割的是"));
  }
  {
    LevelScene s(1);
    CutLevel1(s);
    s.g.Frames(3);
    EXPECT_TRUE(s.g.LogContains("切割的是")) << "a level without lines cuts as before";
  }
}

}  // namespace
