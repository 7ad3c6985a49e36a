// The pointing hand on the levels that introduce a touchable thing: when it
// shows, that it follows what it points at, and what sends it away.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "egg/type_const.h"
#include "level/level_hint.h"
#include "level/level_support.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "rope/components_fixture.h"

using namespace nest;
using namespace nest::test;

namespace {

// Level 9's one rope, cut above the hanging egg: it drops into the bubble.
void CutLevel9(LevelScene& s) { s.g.Swipe({-0.3f, 2.1f}, {1.5f, 2.1f}, 0.1f); }

struct HintCase {
  int level;
  const char* hint;    // the hint's object in the level
  const char* target;  // where a touch on the target lands
};

class LevelHintTest : public ::testing::Test {
 protected:
  static LevelHint* Hint(LevelScene& s, const std::string& name) {
    GameObject* o = s.L(name);
    return o ? o->GetComponent<LevelHint>() : nullptr;
  }
  static bool HandUp(LevelScene& s, const std::string& name) {
    GameObject* h = s.L(name + "/Hand");
    return h && h->activeInHierarchy();
  }
  static Vector2 At(LevelScene& s, const std::string& path) {
    Vector3 p = s.L(path)->transform().position();
    return {p.x, p.y};
  }
  // Brings an attempt that began at `since` to the moment its hand is due:
  // level 9's egg first drops into its bubble.
  static void UntilHintDue(LevelScene& s, int level, const std::string& hint, float since = 0) {
    if (level == 9) {
      s.g.Step(0.5f);
      CutLevel9(s);
      for (int i = 0; i < 120 && !(s.egg()->isFly && s.egg()->bubble); ++i) s.g.Frames(1);
      ASSERT_TRUE(s.egg()->isFly);
      since = Time::time;  // its delay runs from the catch
    }
    while (Time::time - since < Hint(s, hint)->delay + 0.2f) s.g.Frames(1);
  }
};

const HintCase kCases[] = {
    {9, "HintBubble", "Egg"},
    {11, "HintBlower", "Blower/Wind"},
    {16, "HintPlank", "Plank"},
};

}  // namespace

TEST_F(LevelHintTest, BlowerHandShowsAfterItsDelayBesideTheBlowerAndPulses) {
  LevelScene s(11);
  LevelHint* hint = Hint(s, "HintBlower");
  ASSERT_NE(hint, nullptr);
  // The hand can never catch a press meant for the level.
  EXPECT_TRUE(s.L("HintBlower")->GetComponentsInChildren<Collider2D>(true).empty());
  EXPECT_TRUE(s.L("HintBlower")->GetComponentsInChildren<Graphic>(true).empty());

  s.g.Step(hint->delay - 0.1f);
  EXPECT_FALSE(HandUp(s, "HintBlower"));
  s.g.Step(0.2f);
  ASSERT_TRUE(HandUp(s, "HintBlower"));

  Vector2 blower = At(s, "Blower");
  Vector3 root = s.L("HintBlower")->transform().position();
  EXPECT_NEAR(root.x - blower.x, hint->offset.x, 1e-4);
  EXPECT_NEAR(root.y - blower.y, hint->offset.y, 1e-4);
  // The pulse moves the hand and brings it back.
  Transform& hand = s.L("HintBlower/Hand")->transform();
  float lowest = 1e9f, highest = -1e9f;
  for (int i = 0; i < 60; ++i) {
    s.g.Frames(1);
    lowest = std::min(lowest, hand.position().y);
    highest = std::max(highest, hand.position().y);
  }
  EXPECT_GT(highest - lowest, 0.05f);
  EXPECT_FALSE(hint->finished());
}

TEST_F(LevelHintTest, BubbleHandWaitsForTheBubbleThenRidesWithTheEgg) {
  LevelScene s(9);
  LevelHint* hint = Hint(s, "HintBubble");
  ASSERT_NE(hint, nullptr);
  s.g.Step(3.0f);  // long past the delay, the egg still hanging
  EXPECT_FALSE(HandUp(s, "HintBubble"));

  CutLevel9(s);
  for (int i = 0; i < 120 && !s.egg()->isFly; ++i) s.g.Frames(1);
  ASSERT_TRUE(s.egg()->isFly);
  // The player first watches the egg rise.
  s.g.Step(hint->delay - 0.1f);
  EXPECT_FALSE(HandUp(s, "HintBubble"));
  s.g.Step(0.2f);
  ASSERT_TRUE(HandUp(s, "HintBubble"));
  float y0 = s.egg()->transform().position().y;
  for (int i = 0; i < 30; ++i) {
    s.g.Frames(1);
    Vector3 e = s.egg()->transform().position();
    Vector3 h = s.L("HintBubble")->transform().position();
    ASSERT_NEAR(h.x - e.x, hint->offset.x, 1e-4) << "frame " << i;
    ASSERT_NEAR(h.y - e.y, hint->offset.y, 1e-4) << "frame " << i;
  }
  EXPECT_GT(s.egg()->transform().position().y - y0, 0.5f) << "the egg rose and the hand with it";
}

TEST_F(LevelHintTest, TouchingTheTargetSendsTheHandAwayForTheRun) {
  for (const HintCase& c : kCases) {
    SCOPED_TRACE(c.hint);
    LevelScene s(c.level);
    UntilHintDue(s, c.level, c.hint);
    ASSERT_TRUE(HandUp(s, c.hint));
    s.g.Tap(At(s, c.target));
    EXPECT_FALSE(HandUp(s, c.hint));
    EXPECT_TRUE(Hint(s, c.hint)->finished());
    s.g.Step(1.0f);
    EXPECT_FALSE(HandUp(s, c.hint)) << "it does not come back in the attempt";
    // The player retries the level: they know.
    s.cc()->Retry(false);
    ASSERT_TRUE(s.WaitReload(3.0f));
    UntilHintDue(s, c.level, c.hint, Time::time);
    EXPECT_FALSE(HandUp(s, c.hint));
  }
}

TEST_F(LevelHintTest, ATouchBeforeTheDelayMeansTheHandNeverShows) {
  for (const HintCase& c : {kCases[1], kCases[2]}) {
    SCOPED_TRACE(c.hint);
    LevelScene s(c.level);
    s.g.Step(0.5f);
    s.g.Tap(At(s, c.target));
    s.g.Step(3.0f);
    EXPECT_FALSE(HandUp(s, c.hint));
  }
}

TEST_F(LevelHintTest, NeverShowsOnALevelAlreadyWon) {
  for (const HintCase& c : kCases) {
    SCOPED_TRACE(c.hint);
    LevelScene s(c.level, [&] { progress::Level(c.level).Set(progress::kWin); });
    UntilHintDue(s, c.level, c.hint);
    EXPECT_FALSE(HandUp(s, c.hint));
  }
}

// The egg floats off the top without a pop: the attempt fails, the hand goes
// with it, and the next attempt shows it again (the player never touched).
TEST_F(LevelHintTest, EndOfAnAttemptHidesTheHandWithoutLearningIt) {
  LevelScene s(9);
  UntilHintDue(s, 9, "HintBubble");
  ASSERT_TRUE(HandUp(s, "HintBubble"));
  for (int i = 0; i < 300 && !s.egg()->isFailed; ++i) s.g.Frames(1);
  ASSERT_TRUE(s.egg()->isFailed);
  s.g.Frames(1);
  EXPECT_FALSE(HandUp(s, "HintBubble"));
  ASSERT_TRUE(s.WaitReload(5));
  UntilHintDue(s, 9, "HintBubble", Time::time);
  EXPECT_TRUE(HandUp(s, "HintBubble"));
}

// A target with no reaction of its own (a plain shelf): a press on it while
// the hand is up counts, a press elsewhere does not. A hint without a target
// says so and stays away.
TEST_F(LevelHintTest, OtherTargetsCountAPressOnTheirCollider) {
  LevelScene s(11);
  GameObject& o = s.Spawn("Obstacles/Hint", {0, 0, 0});
  o.name = "HintShelf";
  auto* hint = o.GetComponent<LevelHint>();
  hint->target = Ref<Transform>(&s.L("Shelf")->transform());
  hint->delay = 0;
  GameObject& bare = s.Spawn("Obstacles/Hint", {0, 0, 0});
  s.g.Frames(2);
  ASSERT_TRUE(HandUp(s, "HintShelf"));
  EXPECT_TRUE(s.g.LogContains(": no target"));
  EXPECT_FALSE(bare.transform().GetChild(0).gameObject().activeSelf());

  s.g.Tap({0.5f, -1.0f});  // open sky
  EXPECT_TRUE(HandUp(s, "HintShelf"));
  s.g.Tap(At(s, "Shelf") + Vector2(0.5f, 0));
  EXPECT_FALSE(HandUp(s, "HintShelf"));
}

// Level 73's hand shows how to drag the tack: it presses on the tack and
// slides toward the nest carrying a faint copy of it, fades, and starts again.
namespace {

constexpr Vector2 kTack73{-1.4f, 3.0f};

// A press on level 73's tack carried to `to` over half a second and let go.
void CarryTack(LevelScene& s, int button, Vector2 to) {
  PushButton(InputEvent::PointerDown, button, kTack73);
  s.g.Frames(1);
  for (int i = 1; i <= 30; ++i) {
    PushButton(InputEvent::PointerMove, button, kTack73 + (to - kTack73) * (float(i) / 30.f));
    s.g.Frames(1);
  }
  PushButton(InputEvent::PointerUp, button, to);
  s.g.Frames(2);
}

}  // namespace

TEST_F(LevelHintTest, DragHandPressesOnTheTackSlidesTowardTheNestFadesAndRepeats) {
  LevelScene s(73);
  LevelHint* hint = Hint(s, "HintTack");
  ASSERT_NE(hint, nullptr);
  EXPECT_TRUE(s.L("HintTack")->GetComponentsInChildren<Collider2D>(true).empty());
  EXPECT_TRUE(s.L("HintTack")->GetComponentsInChildren<Graphic>(true).empty());
  s.g.Step(hint->delay - 0.1f);
  EXPECT_FALSE(HandUp(s, "HintTack"));
  s.g.Step(0.2f);
  ASSERT_TRUE(HandUp(s, "HintTack"));

  // The copy of the tack under the fingertip marks where the hand presses.
  auto* hand = s.L("HintTack/Hand")->GetComponent<SpriteRenderer>();
  Transform& tip = s.L("HintTack/Hand/Carried")->transform();
  Vector2 far = kTack73 + Vector2(hint->slide);
  float farthest = 0, lowestAlpha = 1;
  bool backAtTheTack = false;
  for (int i = 0; i < 60 * 4; ++i) {
    s.g.Frames(1);
    Vector2 p(tip.position());
    farthest = std::max(farthest, p.x - kTack73.x);
    lowestAlpha = std::min(lowestAlpha, hand->color.a);
    ASSERT_LT(glm::distance(p, kTack73) + glm::distance(p, far), glm::distance(kTack73, far) + 0.05f)
        << "on the way from the tack toward the nest, frame " << i;
    if (lowestAlpha < 0.05f && glm::distance(p, kTack73) < 0.05f && hand->color.a > 0.5f) backAtTheTack = true;
  }
  EXPECT_NEAR(farthest, hint->slide.x, 0.05f) << "slid the whole way";
  EXPECT_LT(lowestAlpha, 0.05f) << "faded out";
  EXPECT_TRUE(backAtTheTack) << "and began again on the tack";
  EXPECT_LT(glm::distance(Vector2(s.L("Tack")->transform().position()), kTack73), 1e-5f) << "only the hand moves";
}

// A press that does not move the tack teaches nothing; carrying it, with
// the left button, does, for the rest of the run.
TEST_F(LevelHintTest, DragHandGoesForGoodOnceTheTackIsCarried) {
  LevelScene s(73);
  UntilHintDue(s, 73, "HintTack");
  ASSERT_TRUE(HandUp(s, "HintTack"));
  s.g.Tap(kTack73);
  s.g.Frames(5);
  EXPECT_TRUE(HandUp(s, "HintTack")) << "pressed but not carried";

  CarryTack(s, 0, {0.2f, 2.6f});
  EXPECT_FALSE(HandUp(s, "HintTack"));
  EXPECT_TRUE(Hint(s, "HintTack")->finished());
  s.g.Step(3.0f);
  EXPECT_FALSE(HandUp(s, "HintTack"));
  s.cc()->Retry(false);
  ASSERT_TRUE(s.WaitReload(3.0f));
  UntilHintDue(s, 73, "HintTack", Time::time);
  EXPECT_FALSE(HandUp(s, "HintTack")) << "a retry does not show it again";
}

TEST_F(LevelHintTest, DragBeforeTheDelayMeansTheDragHandNeverShows) {
  LevelScene s(73);
  s.g.Step(0.5f);
  CarryTack(s, 1, {0.2f, 3.0f});  // the right button, as the replays drag
  s.g.Step(3.0f);
  EXPECT_FALSE(HandUp(s, "HintTack"));
}

// The hand takes no input and moves nothing: each replay of level 73 plays
// frame for frame the same whether the hint is there or not.
TEST_F(LevelHintTest, Level73ReplaysPlayTheSameWithOrWithoutTheDragHand) {
  for (const char* file : {"level-73.json", "level-73-3star.json"}) {
    SCOPED_TRACE(file);
    std::string text = ReadBytes(std::string(NEST_TEST_DIR) + "/replays/" + file);
    std::vector<ScriptEvent> events;
    std::string err;
    ASSERT_TRUE(ParseInputScript(text, events, err)) << err;
    double seconds = nlohmann::json::parse(text).value("seconds", 10.0);
    std::vector<Vector3> path[2];
    std::string result[2];
    for (int withHint = 0; withHint < 2; ++withHint) {
      // As the replay test plays it, from the scene's load.
      Game g;
      progress::NowLevel.Set(73);
      SceneManager::LoadScene("Rope");
      InputScriptPlayer player(events);
      for (int f = 0; f < int(seconds * 60); ++f) {
        player.BeforeFrame(Time::timeAsDouble + 1.0 / 60.0);
        Engine::Get().RunFrame(1.f / 60.f);
        if (f == 1 && !withHint) {
          GameObject* hint = nullptr;
          if (CanvaControl* cc = CanvaControl::instence.get())
            if (Transform* t = cc->levelInstantiate->transform().Find("HintTack")) hint = &t->gameObject();
          ASSERT_NE(hint, nullptr);
          DestroyImmediate(*hint);
        }
        if (EggNew* e = EggNew::instence.get()) path[withHint].push_back(e->transform().position());
      }
      result[withHint] = progress::Level(73).Get() + "/" + std::to_string(progress::SingleLevelStar(73).Get(0));
    }
    EXPECT_EQ(result[0], result[1]);
    EXPECT_EQ(result[1].substr(0, 3), "win");
    ASSERT_EQ(path[0].size(), path[1].size());
    for (size_t i = 0; i < path[0].size(); ++i) ASSERT_EQ(path[0][i], path[1][i]) << "frame " << i;
  }
}
