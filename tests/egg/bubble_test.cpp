// The bubble: the tool's stock and offer, the free bubble of the guided
// level, taps that wrap and pop, the flight, and hard wood met in a bubble.
#include <gtest/gtest.h>

#include "level/level_support.h"
#include "platform/ui.h"

using namespace nest;
using namespace nest::test;

namespace {
Button* Tool(LevelScene& s) { return s.W("Expand/GameButton/BubbleTool")->GetComponent<Button>(); }
// The offer is read through its scale: 1 means it is open, 0 that it has shrunk away.
float AdScale(LevelScene& s) { return s.W("Expand/GameButton/BubbleTool/adBtn")->transform().localScale.x; }
// The egg's position is read at the moment of the tap, so this also hits an egg that swings, falls
// or flies.
void TapEgg(LevelScene& s) {
  Vector3 e = s.egg()->transform().position();
  s.g.Tap({e.x, e.y});
}
}  // namespace

TEST(BubbleTool, StockPaysForOneArmingAndTheButtonLocks) {
  LevelScene s(2, [] { progress::BubbleNum.Set(2); });
  EXPECT_EQ(s.W("Expand/GameButton/BubbleTool/Num")->GetComponent<Text>()->text, "2");
  Tool(s)->Click();
  // The stock is paid when the tool is armed, not when an egg is wrapped: it drops from 2 to 1
  // though the egg has not been tapped yet.
  EXPECT_EQ(progress::BubbleNum.Get(), 1);
  EXPECT_EQ(s.W("Expand/GameButton/BubbleTool/Num")->GetComponent<Text>()->text, "1");
  EXPECT_TRUE(s.gm()->isBubble);
  EXPECT_FALSE(Tool(s)->interactable);
  EXPECT_FALSE(s.Shown("Expand/GameButton/BubbleTool/unUse"));
  EXPECT_TRUE(s.Shown("Expand/GameButton/BubbleTool/useItem"));
  EXPECT_TRUE(s.Shown("Expand/GameButton/BubbleTool/use"));
}

TEST(BubbleTool, EmptyStockTogglesTheAdOfferAndWritesNothing) {
  LevelScene s(2);
  std::vector<float> scales;
  // With no stock each call flips the offer: open, closed, open. The 1.1 s step lets the scale
  // come to rest before it is sampled, giving 1, 0, 1.
  for (int i = 0; i < 3; ++i) {
    s.cc()->GetBubble();
    s.g.Step(1.1f);
    scales.push_back(AdScale(s));
  }
  EXPECT_NEAR(scales[0], 1, 1e-3);
  EXPECT_NEAR(scales[1], 0, 1e-3);
  EXPECT_NEAR(scales[2], 1, 1e-3);
  EXPECT_FALSE(s.gm()->isBubble);
  // Has() is stricter than comparing with 0: the refused calls must not even create the saved
  // entry.
  EXPECT_FALSE(progress::BubbleNum.Has());
}

TEST(BubbleTool, GuidedLevelGivesItFree) {
  LevelScene s(1);
  EXPECT_TRUE(s.cc()->isGuide);
  s.cc()->GetBubble();
  EXPECT_TRUE(s.gm()->isBubble);
  // The free bubble must bypass the stock, so no entry is written for it.
  EXPECT_FALSE(progress::BubbleNum.Has());
}

TEST(BubbleTool, AdRewardArmsWithoutTheStock) {
  LevelScene s(2);
  s.cc()->GetBubble();  // the offer pops up
  // The reward comes with no step in between, while the offer has had no time to grow. The closing
  // must still win, so the scale is expected at 0 after 0.6 s.
  s.cc()->AdGetBubble();
  s.g.Step(0.6f);
  EXPECT_TRUE(s.gm()->isBubble);
  EXPECT_NEAR(AdScale(s), 0, 1e-3);
  EXPECT_FALSE(progress::BubbleNum.Has());
}

TEST(Guide, HandThenBubbleThenSwipeHintInSevenSeconds) {
  LevelScene s(1);
  EXPECT_TRUE(s.Shown("Expand/GameButton/BubbleTool/hand"));
  // The checks fall at about 3, 5 and 7 s, each just after a change: the hand goes by 3.05 s, the
  // guide bubble by 5.05 s and the swipe hint by 7.05 s.
  s.g.Step(3.05f);
  EXPECT_FALSE(s.Shown("Expand/GameButton/BubbleTool/hand"));
  EXPECT_TRUE(s.egg()->transform().Find("guideBubble")->gameObject().activeSelf());
  s.g.Step(2.f);
  EXPECT_FALSE(s.egg()->transform().Find("guideBubble")->gameObject().activeSelf());
  EXPECT_TRUE(s.L("guideHand")->activeSelf());
  s.g.Step(2.f);
  EXPECT_FALSE(s.L("guideHand")->activeSelf());
}

TEST(EggTap, UnarmedTapDoesNothing) {
  LevelScene s(2);
  // The scene's opening fade has to be over first; otherwise a tap without effect would prove
  // nothing about the unarmed tool.
  s.g.Step(0.5f);
  TapEgg(s);
  EXPECT_FALSE(s.egg()->bubble);
  EXPECT_TRUE(s.g.Sounds().empty());
}

TEST(EggTap, WrapPopWrap) {
  LevelScene s(2);
  s.g.Step(0.5f);
  // Arming through the flag leaves the button and the stock out of this test.
  s.gm()->isBubble = true;
  auto* cap = s.egg()->GetComponent<CapsuleCollider2D>();
  TapEgg(s);
  EXPECT_EQ(s.Sounds("clickBubble"), 1);
  ASSERT_TRUE(s.egg()->bubble);
  EXPECT_TRUE(s.egg()->isFly);
  // While wrapped, the egg's collider is a trigger; the pop below has to turn it solid again.
  EXPECT_TRUE(cap->isTrigger);
  EXPECT_EQ(s.egg()->bubble->transform().parent(), &s.egg()->transform());
  s.g.Step(0.2f);
  TapEgg(s);
  EXPECT_EQ(s.Sounds("bubbleBow"), 1);
  EXPECT_FALSE(s.egg()->bubble);
  EXPECT_FALSE(s.egg()->isFly);
  EXPECT_FALSE(cap->isTrigger);
  EXPECT_TRUE(s.egg()->transform().GetChild(0).gameObject().activeSelf()) << "the burst shows";
  // The burst is the egg's first child and must be hidden again by 0.55 s after the pop.
  s.g.Step(0.55f);
  EXPECT_FALSE(s.egg()->transform().GetChild(0).gameObject().activeSelf());
  // The flag was set once, above, yet this tap wraps again: popping a bubble does not disarm the
  // tool.
  TapEgg(s);
  EXPECT_EQ(s.Sounds("clickBubble"), 2);
  EXPECT_TRUE(s.egg()->bubble);
}

TEST(EggTap, WrapDropsCutRopesAndKeepsTheOthers) {
  LevelScene s(2);
  s.g.Step(0.5f);
  s.g.Swipe({-1.6f, 2.1f}, {-0.7f, 2.6f}, 0.25f);  // the left rope
  s.g.Step(0.3f);
  // The cut rope's joint is still on the egg here, so the count stays at 2. The wrap is what
  // removes it, leaving the one joint that has a connected body.
  EXPECT_EQ(s.egg()->gameObject().GetComponents<DistanceJoint2D>().size(), 2u);
  s.gm()->isBubble = true;
  TapEgg(s);
  auto joints = s.egg()->gameObject().GetComponents<DistanceJoint2D>();
  ASSERT_EQ(joints.size(), 1u);
  EXPECT_TRUE(joints[0]->connectedBody);
  float y0 = s.egg()->transform().position().y;
  s.g.Step(1.f);
  EXPECT_GT(s.egg()->transform().position().y, y0 + 0.3f) << "the bubble lifts the egg on its rope";
  // The rope that still holds can be cut once the bubble settles.
  s.g.Step(0.5f);
  Vector3 e = s.egg()->transform().position();
  // The swipe crosses halfway between the egg and height 3: for an egg at y 1 it runs at y 2,
  // reaching 0.6 to either side.
  s.g.Swipe({e.x - 0.6f, (e.y + 3.f) / 2}, {e.x + 0.6f, (e.y + 3.f) / 2}, 0.25f);
  s.g.Step(0.3f);
  EXPECT_TRUE(s.g.LogContains("切割的是：RopeR"));
}

TEST(EggTap, BubbleFlightRisesFreely) {
  LevelScene s(1);
  s.g.Step(0.5f);
  CutLevel1(s);
  s.gm()->isBubble = true;
  // Two frames of falling come before the wrap, so the bubble has to turn a fall into a rise of
  // more than 0.5 within half a second.
  s.g.Frames(2);
  TapEgg(s);
  ASSERT_TRUE(s.egg()->isFly);
  float y0 = s.egg()->transform().position().y;
  s.g.Step(0.5f);
  float y1 = s.egg()->transform().position().y;
  EXPECT_GT(y1 - y0, 0.5f);
}

TEST(BubbleOnHardWood, TheEggSurvivesAndTheWoodMarksTheBubble) {
  LevelScene s(1);
  s.g.Step(0.5f);
  // A hard wood over the egg whose collider is a trigger.
  GameObject& wood = s.Spawn("Obstacles/HardWood", {0, 2.2f, 0});
  wood.GetComponent<CapsuleCollider2D>()->isTrigger = true;
  // The rope is cut at 2.6, above the wood at 2.2, so that nothing holds the egg back when the
  // bubble lifts it.
  s.g.Swipe({-0.7f, 2.6f}, {0.7f, 2.6f}, 0.25f);
  s.gm()->isBubble = true;
  s.g.Frames(2);
  TapEgg(s);
  ASSERT_TRUE(s.egg()->isFly);
  s.g.Step(1.5f);
  EXPECT_FALSE(wood.GetComponent<CapsuleCollider2D>()->isTrigger) << "met as a trigger, the wood turns solid";
  EXPECT_FALSE(s.egg()->isFailed);
  EXPECT_TRUE(s.egg()->gameObject().activeSelf());
  EXPECT_TRUE(s.egg()->isBubble0) << "the bubble's ring touched the wood";
  EXPECT_TRUE(s.g.LogContains("Bubble0"));
  // Popped while the burst shows, the egg is still spared by the wood.
  TapEgg(s);
  s.g.Step(0.2f);
  EXPECT_FALSE(s.egg()->isFailed);
  s.g.Step(0.5f);
  // The mark that spares the egg is temporary: 0.7 s after the pop it has to be cleared.
  EXPECT_FALSE(s.egg()->isBubble0);
}

TEST(BubbleObstacle, CatchesTheFallingEggAndANewOneReplacesIt) {
  LevelScene s(1);
  // Star1 lies in the path of the falling egg and is taken out, so that the bubble is what the egg
  // meets.
  s.L("Star1")->SetActive(false);
  GameObject& first = s.Spawn("Obstacles/Bubble", {0, 0.2f, 0});
  // The Ref turns false once its object is destroyed, so the first bubble can still be asked about
  // after it is gone.
  Ref<GameObject> firstRef(&first);
  s.g.Step(0.5f);
  CutLevel1(s);
  s.g.Step(0.6f);
  ASSERT_TRUE(s.egg()->isFly);
  EXPECT_EQ(s.egg()->bubble.get(), firstRef.get());
  EXPECT_TRUE(s.egg()->gameObject().GetComponents<DistanceJoint2D>().empty());
  // Placed 0.6 above the egg, the second bubble is met by the egg's own rise.
  GameObject& second = s.Spawn("Obstacles/Bubble", s.egg()->transform().position() + Vector3(0, 0.6f, 0));
  s.g.Step(0.5f);
  EXPECT_EQ(s.egg()->bubble.get(), &second);
  // The swap shows at once, but the old bubble gets one more frame to be removed before the check.
  s.g.Frames(1);
  EXPECT_FALSE(firstRef) << "the first bubble is gone";
}

// A bubble placed after the egg in the level (here: spawned later) is
// carried as a child of the egg; a tap on it is a tap on the egg.
TEST(BubbleObstacle, TapOnTheCarriedBubblePopsIt) {
  LevelScene s(1);
  s.L("Star1")->SetActive(false);
  s.Spawn("Obstacles/Bubble", {0, 0.2f, 0});
  s.g.Step(0.5f);
  CutLevel1(s);
  s.g.Step(0.6f);
  ASSERT_TRUE(s.egg()->isFly);
  // The carried bubble surrounds the egg, so a tap at the egg's centre lands on both.
  Vector3 at = s.egg()->transform().position();
  s.g.Tap({at.x, at.y});
  EXPECT_FALSE(s.egg()->isFly);
  EXPECT_FALSE(s.egg()->bubble);
}
