// What the obstacles do to the egg and by themselves: the nail's new rope,
// clouds, wind, stars, the rotating and spinning woods, the walking chicken
// and the classic chains.
#include <gtest/gtest.h>

#include "egg/type_const.h"
#include "level/level_support.h"
#include "platform/animator.h"
#include "platform/render.h"
#include "platform/resources.h"
#include "platform/tween.h"

using namespace nest;
using namespace nest::test;

namespace {
// The search covers inactive objects and the root itself, and returns the first match or null.
// rfind at position 0 tests for a leading prefix, so "cloudShoot" also finds "cloudShoot(Clone)".
GameObject* FindNamed(GameObject& root, const std::string& prefix) {
  for (auto* t : root.GetComponentsInChildren<Transform>(true))
    if (t->gameObject().name.rfind(prefix, 0) == 0) return &t->gameObject();
  return nullptr;
}
}  // namespace

TEST(Nail, TiesANewRopeOnceAndItsRingFades) {
  LevelScene s(4);
  s.g.Step(0.5f);
  s.g.Swipe({-2.0f, 2.5f}, {-1.0f, 2.5f}, 0.2f);
  GameObject* nail = s.L("Nail");
  ASSERT_TRUE(nail);
  // The loss of the catch collider is the sign that the nail has caught the egg; the wait for it
  // ends after 90 frames, or 1.5 s.
  for (int i = 0; i < 90 && nail->GetComponent<CircleCollider2D>(); ++i) s.g.Frames(1);
  EXPECT_FALSE(nail->GetComponent<CircleCollider2D>()) << "the catch range goes";
  s.g.Step(1.f);
  auto joints = s.egg()->gameObject().GetComponents<DistanceJoint2D>();
  int held = 0;
  // Cut ropes can leave their joints on the egg, so a plain count would be too high. A joint
  // counts when it has a connected body and is holding.
  for (auto* j : joints) held += j->connectedBody && j->isHolding();
  EXPECT_EQ(held, 1);
  float d = glm::length(Vector2(s.egg()->transform().position() - nail->transform().position()));
  EXPECT_LT(d, 1.6f) << "the egg hangs from the nail";
  EXPECT_LT(WorstGap(*s.level()), 0.02f);
  auto* ring = nail->transform().Find("lineRange")->GetComponent<SpriteRenderer>();
  EXPECT_GT(ring->color.a, 0.f);
  // The ring fades slowly: some of it is still visible a second after the catch, and nothing by
  // about 2.1 s.
  s.g.Step(1.1f);
  EXPECT_NEAR(ring->color.a, 0.f, 1e-3f);
}

// One way of meeting the cloud: whether its collider is a trigger, and the speed expected of the
// puff in units per second.
struct CloudCase {
  bool trigger;
  float speed;
};
class Cloud : public ::testing::TestWithParam<CloudCase> {};

TEST_P(Cloud, PuffsFasterWhenMetAsATrigger) {
  LevelScene s(1);
  s.L("Star1")->SetActive(false);
  GameObject& cloud = s.Spawn("Obstacles/CloudSpring", {0, 0.3f, 0});
  GameObject* col =
      cloud.transform().Find("Spring/Collider") ? &cloud.transform().Find("Spring/Collider")->gameObject() : nullptr;
  ASSERT_TRUE(col);
  col->GetComponent<Collider2D>()->isTrigger = GetParam().trigger;
  s.g.Step(0.5f);
  CutLevel1(s);
  GameObject* puff = nullptr;
  // Stepping frame by frame catches the puff as it appears, so its starting speed is measured
  // before it can change much or its 0.3 s run out.
  for (int i = 0; i < 90 && !puff; ++i) {
    s.g.Frames(1);
    puff = FindNamed(*col, "cloudShoot");
  }
  ASSERT_TRUE(puff);
  EXPECT_NEAR(glm::length(puff->GetComponent<Rigidbody2D>()->velocity()), GetParam().speed, 0.05f);
  EXPECT_TRUE(s.g.LogContains("碰到云"));
  // However the cloud was met, the egg must be solid afterwards.
  EXPECT_FALSE(s.egg()->GetComponent<CapsuleCollider2D>()->isTrigger);
  bool rebound = false;
  // The squash may begin a little after the puff, so the animator is looked at up to three times,
  // a frame apart.
  for (int i = 0; i < 3 && !rebound; ++i, s.g.Frames(1)) rebound = cloud.GetComponent<Animator>()->IsName("Rebound");
  EXPECT_TRUE(rebound) << "the cloud squashes";
  s.g.Step(0.35f);
  EXPECT_FALSE(FindNamed(*col, "cloudShoot")) << "the puff lasts 0.3 s";
}

// The names give Ways/Cloud tests ending in Trigger (speed 4) and Collision (speed 3).
INSTANTIATE_TEST_SUITE_P(Ways, Cloud, ::testing::Values(CloudCase{true, 4.f}, CloudCase{false, 3.f}),
                         [](const auto& i) { return i.param.trigger ? "Trigger" : "Collision"; });

TEST(Wind, ASecondTouchReplacesTheBallAndTheBallFliesToShootPos) {
  LevelScene s(2);
  GameObject& blower = s.Spawn("Obstacles/WindBlower", {-1.5f, -1.5f, 0});
  blower.transform().SetEulerAngles({0, 0, 90});  // blowing straight up
  TypeConst* wind = blower.transform().Find("Wind")->GetComponent<TypeConst>();
  // The egg is made a trigger beforehand, so that finding it solid after the tap shows the
  // blower's work.
  s.egg()->GetComponent<CapsuleCollider2D>()->isTrigger = true;
  s.g.Step(0.5f);
  s.g.Tap({-1.5f, -1.5f});
  EXPECT_FALSE(s.egg()->GetComponent<CapsuleCollider2D>()->isTrigger) << "the egg is made solid first";
  ASSERT_TRUE(wind->windBall);
  Ref<GameObject> firstBall = wind->windBall;
  // The ball's velocity is read a frame after the tap. With the blower turned by 90 degrees it
  // points along y: (0, 6).
  s.g.Frames(1);
  Vector2 v = wind->windBall->GetComponent<Rigidbody2D>()->velocity();
  EXPECT_NEAR(v.x, 0, 0.05f);
  EXPECT_NEAR(v.y, 6, 0.05f);
  // The second tap comes while the first ball still has about 0.3 s to live, so its disappearance
  // is due to the replacement and not to its age.
  s.g.Step(0.2f);
  s.g.Tap({-1.5f, -1.5f});
  s.g.Frames(1);
  EXPECT_FALSE(firstBall);
  EXPECT_TRUE(wind->windBall);
  EXPECT_EQ(s.Sounds("wind"), 2);
  s.g.Step(0.55f);
  EXPECT_FALSE(wind->windBall) << "a ball lasts 0.5 s";
}

TEST(Star, CollectedOnceWithItsBurst) {
  LevelScene s(1);
  s.g.Step(0.5f);
  CutLevel1(s);
  s.g.Step(0.5f);
  // The fall may pass more than one star, so the count is a minimum. One sound per counted star
  // shows that none is collected twice.
  EXPECT_GE(s.egg()->starNum, 1);
  EXPECT_FALSE(s.L("Star1"));
  EXPECT_EQ(s.Sounds("getStar"), s.egg()->starNum);
}

TEST(Star, PulsesThereAndBack) {
  LevelScene s(1);
  Transform& star = s.L("Star2")->transform();
  float start = star.localScale.x;
  // Each way takes 2 s: the scale reaches 0.4, then returns to where it started after 4 s.
  s.g.Step(2.f);
  EXPECT_NEAR(star.localScale.x, 0.4f, 0.01f);
  s.g.Step(2.f);
  EXPECT_NEAR(star.localScale.x, start, 0.01f);
}

TEST(SoftWood, OnlyTheLogLine) {
  LevelScene s(1);
  s.L("Star1")->SetActive(false);
  // The wood stands in the egg's fall. Hard wood at this same spot breaks the egg; soft wood has
  // to leave it whole and active.
  s.Spawn("Obstacles/SoftWood", {0, 0.3f, 0});
  s.g.Step(0.5f);
  CutLevel1(s);
  s.g.Step(1.f);
  EXPECT_TRUE(s.g.LogContains("鸡蛋Collision碰到SoftWood"));
  EXPECT_FALSE(s.egg()->isFailed);
  EXPECT_TRUE(s.egg()->gameObject().activeSelf());
}

TEST(RotatingWood, OneTouchTurnsEveryWoodAQuarter) {
  LevelScene s(2);
  GameObject& a = s.Spawn("Obstacles/RotateWood", {-1.2f, -1.0f, 0});
  GameObject& b = s.Spawn("Obstacles/RotateWood", {1.2f, -1.0f, 0});
  // Different starting angles show that the turn is relative: 0 becomes 90 and 90 becomes 180,
  // although the tap touches the first wood alone.
  b.transform().SetLocalEulerAngles({0, 0, 90});
  s.g.Step(0.5f);           // started, and the scene's opening fade is over
  s.g.Tap({-1.2f, -1.0f});  // through the swipe surface to the wood
  EXPECT_TRUE(a.transform().Find("Canvas/mask")->gameObject().activeSelf());
  EXPECT_TRUE(b.transform().Find("Canvas/mask")->gameObject().activeSelf());
  s.g.Step(0.55f);
  // Negative angles are shifted by a full turn, so a half turn reported as -180 compares equal to
  // 180.
  auto z = [](GameObject& o) {
    float d = o.transform().localEulerAngles().z;
    return d < 0 ? d + 360 : d;
  };
  EXPECT_NEAR(z(a), 90, 0.5f);
  EXPECT_NEAR(z(b), 180, 0.5f);
  EXPECT_FALSE(a.transform().Find("Canvas/mask")->gameObject().activeSelf());
  EXPECT_FALSE(b.transform().Find("Canvas/mask")->gameObject().activeSelf());
}

TEST(Spinner, TurnsOnceEveryFourSecondsEachWay) {
  LevelScene s(2);
  GameObject& l = s.Spawn("Obstacles/Spinner", {-1, -1, 0});
  GameObject& r = s.Spawn("Obstacles/Spinner", {1, -1, 0});
  // The direction is changed before the first step, so that the rotation starts out to the right.
  r.GetComponent<SelfRotator>()->turnType = Turn::right;
  s.g.Step(1.0f);
  // A quarter turn a second, counter-clockwise for left.
  auto z = [](GameObject& o) { return std::fmod(o.transform().localEulerAngles().z + 360.f, 360.f); };
  // One second is a quarter of the four-second turn: left reads 90, while right reads -90, which
  // the helper turns into 270.
  EXPECT_NEAR(z(l), 90, 3.f);
  EXPECT_NEAR(z(r), 270, 3.f);
  EXPECT_EQ(l.GetComponent<SelfRotator>()->rotatoAngle, Vector3(0, 0, 360));
}

TEST(WalkingChicken, TurnsAtTheRightMarkerAndWalksBack) {
  LevelScene s(2);
  Transform& c = *s.gm()->walkChicken;
  float x0 = c.position().x;
  s.g.Step(1.f);
  EXPECT_GT(c.position().x, x0);
  // Four seconds have passed by now, enough to reach the marker and turn; the next half second
  // must then lower x.
  s.g.Step(3.f);  // past the marker at 2.45
  float x1 = c.position().x;
  s.g.Step(0.5f);
  EXPECT_LT(c.position().x, x1);
  // The chicken faces back by a half turn about y; fabs accepts both 180 and -180.
  EXPECT_NEAR(std::fabs(c.localEulerAngles().y), 180, 0.5f);
}

TEST(ClassicChain, HoldingAFingerOnALinkDropsTheEgg) {
  LevelScene s(2);
  // A classic chain of two links held by the egg's hinge.
  GameObject& holder = GameObject::Create("ChainHolder");
  holder.transform().SetParent(&s.level()->transform(), false);
  GameObject* links[2];
  for (int i = 0; i < 2; ++i) {
    GameObject& l = GameObject::Create("link" + std::to_string(i), &holder.transform());
    l.tag = "Link";
    l.layer = LayerMask::NameToLayer("Rope");
    l.transform().SetPosition({2.f, 1.5f - 0.3f * float(i), 0});
    l.AddComponent<SpriteRenderer>().sprite = Resources::Load<Sprite>("Sprites/Game/rope_link");
    // Kinematic links ignore gravity, so with no joints between them they stay at 1.5 and 1.2,
    // where the finger is aimed.
    l.AddComponent<Rigidbody2D>().bodyType = RigidbodyType2D::Kinematic;
    l.AddComponent<BoxCollider2D>().size = {0.2f, 0.2f};
    links[i] = &l;
  }
  Ref<GameObject> link0(links[0]), link1(links[1]);
  s.egg()->gameObject().AddComponent<HingeJoint2D>();
  // The egg starts frozen, so that constraints of None after the touch prove it was released,
  // beyond losing its hinge.
  s.egg()->GetComponent<Rigidbody2D>()->constraints = RigidbodyConstraints2D::FreezeAll;
  s.g.Step(0.5f);
  s.g.Down({2.f, 1.5f});
  s.g.Frames(2);
  s.g.Up({2.f, 1.5f});
  EXPECT_FALSE(link0) << "the link touched goes at once";
  EXPECT_TRUE(link1) << "the others fade first";
  EXPECT_FALSE(s.egg()->GetComponent<HingeJoint2D>());
  EXPECT_EQ(s.egg()->GetComponent<Rigidbody2D>()->constraints, RigidbodyConstraints2D::None);
  // The untouched link needs its fade of about a second before it is destroyed as well.
  s.g.Step(1.1f);
  EXPECT_FALSE(link1);
}
