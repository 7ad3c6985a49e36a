#include <gtest/gtest.h>

#include <algorithm>

#include "level/level_support.h"
#include "menu/sound_manager.h"
#include "platform/audio.h"
#include "platform/input.h"
#include "rope/rope2d.h"
#include "rope/rope_cutter.h"
#include "rope/rope_fixture.h"
#include "rope/use_line_renderer.h"

using namespace nest;
using namespace nest::test;

namespace {

class Cutter : public ::testing::Test {
 protected:
  Game g;
  Rope2D rope;
  GameObject* chain = nullptr;
  RopeCutter* cutter = nullptr;

  void SetUp() override {
    MakeCamera();
    GameObject& sound = GameObject::Create("SoundManager");
    sound.AddComponent<AudioSource>().playOnAwake = false;
    sound.AddComponent<SoundManager>();
    chain = ChainTemplate();
    rope.Initialize(chain, 50);
    GameObject* t = Resources::LoadTemplate("Rope/cutter");
    ASSERT_NE(t, nullptr);
    cutter = Instantiate(*t).GetComponent<RopeCutter>();
    ASSERT_NE(cutter, nullptr);
    g.Frames(1);
  }

  struct Hung {
    Ref<GameObject> holder, egg;
  };
  // An egg hanging from a vertical rope whose top is at `top`.
  Hung Hang(Vector3 top, float length, float eggMass = 1) {
    GameObject& a = MakeAnchor(top);
    GameObject& egg = MakeEgg(top - Vector3(0, length, 0), eggMass);
    GameObject& holder = GameObject::Create("Chains Holder");
    rope.CreateRope(holder, *chain, a.transform(), egg.transform(), false, false, true, true, true, true,
                    Resources::Load<Material>("Rope/rope"), 0.08f);
    return {Ref<GameObject>(&holder), Ref<GameObject>(&egg)};
  }
  int Cuts() const {
    auto s = g.Sounds();
    return int(std::count(s.begin(), s.end(), "cut"));
  }
};

}  // namespace

TEST_F(Cutter, SwipeThroughHangingRopeCutsItAndTheEggFalls) {
  Hung h = Hang({0, 2, 0}, 2.0f);
  g.Step(1.0f);  // settle
  float y0 = h.egg->transform().position().y;
  EXPECT_GT(y0, -0.5f);  // held by the rope (the links settle a little longer than built)
  g.Swipe({-1, 1}, {1, 1}, 0.15f);
  EXPECT_EQ(Cuts(), 1);
  EXPECT_TRUE(g.LogContains("切割的是：Chains Holder"));
  g.Step(0.15f);
  EXPECT_FALSE(h.holder);  // the rope goes 0.1 s after the cut
  g.Step(0.5f);
  EXPECT_LT(h.egg->transform().position().y, y0 - 0.8f);
}

TEST_F(Cutter, FastSwipeCrossingTheRopeWithinOneFrameStillCuts) {
  Hung h = Hang({0, 2, 0}, 2.0f);
  g.Step(0.5f);
  // Down on the left, one move far to the right, up: the cutter jumps 3 units in one step.
  g.Down({-1.5f, 1});
  g.Frames(2);
  g.Move({1.5f, 1});
  g.Frames(2);
  g.Up({1.5f, 1});
  g.Frames(1);
  EXPECT_EQ(Cuts(), 1);
}

// A press makes the cutter jump from where the last touch ended; a rope
// between the two points was never swiped and stays whole.
TEST_F(Cutter, ThePressJumpCutsNothing) {
  Hung h = Hang({1, 2, 0}, 2.0f);
  g.Step(0.5f);
  // From the origin (where the cutter rests) to the right of the rope: the
  // jump crosses it about half way down.
  g.Swipe({2.0f, 1.0f}, {2.4f, 1.0f}, 0.1f);
  g.Step(0.3f);
  EXPECT_EQ(Cuts(), 0);
  EXPECT_TRUE(h.holder);
  // Back from there to the left of the rope, pressed down far below it.
  g.Swipe({0.0f, -1.5f}, {0.0f, -1.2f}, 0.1f);
  g.Step(0.3f);
  EXPECT_EQ(Cuts(), 0);
  // A real swipe across it still cuts.
  g.Swipe({0.4f, 1.0f}, {1.6f, 1.0f}, 0.1f);
  EXPECT_EQ(Cuts(), 1);
}

TEST_F(Cutter, TwoRopesWithinTheSamePauseCutOnlyTheFirst) {
  Hung left = Hang({-0.4f, 2, 0}, 2.0f);
  Hung right = Hang({0.4f, 2, 0}, 2.0f);
  g.Step(0.5f);
  g.Swipe({-1, 1}, {1, 1}, 0.1f);  // crosses both within 0.2 s
  EXPECT_EQ(Cuts(), 1);
  g.Step(0.3f);
  EXPECT_FALSE(left.holder);
  EXPECT_TRUE(right.holder);
  g.Swipe({-1, 1.2f}, {1, 1.2f}, 0.1f);
  EXPECT_EQ(Cuts(), 2);
}

TEST_F(Cutter, EndLinksAreNeverCut) {
  Hung h = Hang({0, 2, 0}, 2.0f);
  h.egg->GetComponent<Rigidbody2D>()->bodyType = RigidbodyType2D::Kinematic;
  g.Step(0.5f);
  // Across the first link only (it sits on the anchor and is a trigger).
  g.Swipe({-1, 2}, {1, 2}, 0.1f);
  EXPECT_EQ(Cuts(), 0);
  EXPECT_TRUE(h.holder);
}

TEST_F(Cutter, CutLimits) {
  cutter->limitCutCount = true;
  cutter->maxCutCount = 2;
  std::vector<Hung> ropes;
  for (int i = 0; i < 3; ++i) ropes.push_back(Hang({-1.f + float(i), 2, 0}, 1.5f));
  g.Step(0.5f);
  for (int i = 0; i < 3; ++i) {
    float x = -1.f + float(i);
    g.Swipe({x - 0.3f, 1.2f}, {x + 0.3f, 1.2f}, 0.05f);
    g.Step(0.3f);
  }
  EXPECT_EQ(Cuts(), 2);
  EXPECT_EQ(cutter->cutCount, 2);
  EXPECT_TRUE(ropes[2].holder);
}

TEST_F(Cutter, WithoutLimitEveryCutPasses) {
  EXPECT_EQ(cutter->maxCutCount, 1);  // the count never grows without a limit
  for (int i = 0; i < 3; ++i) Hang({-1.f + float(i), 2, 0}, 1.5f);
  g.Step(0.5f);
  g.Swipe({-1.5f, 1.2f}, {1.5f, 1.2f}, 1.0f);  // slow enough for the pause
  EXPECT_EQ(Cuts(), 3);
}

TEST_F(Cutter, PerRopeLimitLetsAHolderBeCutTwice) {
  cutter->limitCutPerObject = true;
  cutter->maxCutPerObject = 2;
  GameObject& holder = GameObject::Create("Chains Holder");
  std::vector<Ref<GameObject>> links;
  for (int i = 0; i < 4; ++i) {
    GameObject& l = Instantiate(*chain, Vector3(0, 1.5f - 0.4f * float(i), 0), Quaternion(1, 0, 0, 0));
    l.transform().SetParent(&holder.transform());
    l.GetComponent<Rigidbody2D>()->bodyType = RigidbodyType2D::Kinematic;
    links.emplace_back(&l);
  }
  g.Frames(1);
  cutter->cutting = true;
  for (auto& l : links) {
    cutter->lastCutTime = -1;
    cutter->OnTriggerExit2D(*l->GetComponent<Collider2D>());
  }
  EXPECT_EQ(Cuts(), 2);
}

TEST_F(Cutter, LinksWithoutHolderTagOrHingeAreIgnored) {
  GameObject& loose = Instantiate(*chain, Vector3(0, 0, 0), Quaternion(1, 0, 0, 0));
  GameObject& holder = GameObject::Create("holder");
  GameObject& untagged = Instantiate(*chain, &holder.transform());
  untagged.tag = "Untagged";
  GameObject& noHinge = Instantiate(*chain, &holder.transform());
  DestroyImmediate(*noHinge.GetComponent<HingeJoint2D>());
  g.Frames(1);
  cutter->cutting = true;
  for (GameObject* o : {&loose, &untagged, &noHinge}) {
    cutter->lastCutTime = -1;
    cutter->OnTriggerExit2D(*o->GetComponent<Collider2D>());
  }
  EXPECT_EQ(Cuts(), 0);
}

TEST_F(Cutter, HolderWithoutPolylineIsReleasedWithoutSplit) {
  GameObject& a = MakeAnchor({0, 2, 0});
  GameObject& egg = MakeEgg({0, 0.5f, 0});
  GameObject& holder = GameObject::Create("Chains Holder");
  rope.CreateRope(holder, *chain, a.transform(), egg.transform(), false, false, true, true, true, false, nullptr, 0);
  Ref<GameObject> ref(&holder);
  g.Step(0.3f);
  g.Swipe({-1, 1.2f}, {1, 1.2f}, 0.1f);
  EXPECT_EQ(Cuts(), 1);
  EXPECT_EQ(GameObject::Find("new part"), nullptr);
  g.Step(0.2f);
  EXPECT_FALSE(ref);
}

TEST_F(Cutter, TrailShowsFromAFewFramesAfterThePressAndClearsOnRelease) {
  auto* trail = cutter->GetComponent<TrailRenderer>();
  ASSERT_NE(trail, nullptr);
  float life = cutter->trailRendTime;
  EXPECT_GT(life, 0);
  EXPECT_FLOAT_EQ(trail->time, 0);
  g.Down({0, 0});
  g.Frames(1);
  EXPECT_FLOAT_EQ(trail->time, 0);  // not yet: no streak from the last touch point
  g.Frames(4);
  EXPECT_FLOAT_EQ(trail->time, life);
  g.Up({0, 0});
  g.Frames(1);
  EXPECT_FLOAT_EQ(trail->time, 0);
}

// A flick on level 1's rope: pressed left of it, released right of it a few
// frames later with no move between. The release point ends the swipe, so
// even a flick of a single frame cuts.
TEST(Flick, ReleasedAcrossTheRopeCutsHoweverShortThePress) {
  for (int frames : {1, 2, 4}) {
    SCOPED_TRACE(std::to_string(frames) + " frame(s) down");
    LevelScene s(1);
    s.g.Step(0.5f);
    s.g.Down({-0.7f, 2.4f});
    s.g.Frames(frames);
    s.g.Up({0.7f, 2.4f});
    s.g.Frames(3);
    EXPECT_TRUE(s.g.LogContains("切割的是："));
  }
}

// A tap does not move the cutter, so it cuts nothing, and the release
// point is where the next press jumps from: not a swipe either.
TEST(Flick, ATapOnTheRopeAndTheNextPressCutNothing) {
  LevelScene s(1);
  s.g.Step(0.5f);
  s.g.Tap({0.0f, 2.4f});
  s.g.Frames(3);
  s.g.Tap({-0.7f, 2.4f});
  s.g.Frames(3);
  EXPECT_FALSE(s.g.LogContains("切割的是："));
}
