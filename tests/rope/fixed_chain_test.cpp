// Fixed chains: a hook's chain of a given number of links tied to the
// classic egg, a chain with a weight drawn as one polyline, and how still
// the chains of a classic level hang.
#include <gtest/gtest.h>

#include "egg/egg.h"
#include "level/level_support.h"
#include "platform/tween.h"
#include "rope/create_rope.h"

using namespace nest;
using namespace nest::test;

namespace {

struct HookCase {
  const char* name;
  int linkLength;
  bool isNail;
  int links;      // made under the hook, besides its own first child
  int hinges;     // on the egg
  int rerotated;  // links set upright: all but the last (the first child is the hook's own)
};

class HookChain : public ::testing::TestWithParam<HookCase> {};

}  // namespace

TEST_P(HookChain, MakesItsLinksAndTiesTheEgg) {
  const HookCase& c = GetParam();
  Game g;
  MakeCamera();
  GameObject& egg = g.Spawn("Obstacles/ClassicEgg", {0, 1.5f, 0});
  GameObject& hook = g.Spawn("Obstacles/ChainHook", {0, 3, 0});
  auto* cr = hook.GetComponent<CreateRope>();
  cr->linkLength = c.linkLength;
  cr->isNail = c.isNail;
  // Built by hand before any frame, so the links set upright are still tweening.
  cr->SetEnabled(false);
  cr->RopeGenerator();
  EXPECT_EQ(hook.transform().childCount() - 1, c.links);
  EXPECT_EQ(int(egg.GetComponents<HingeJoint2D>().size()), c.hinges);
  int upright = 0;
  for (int k = 0; k < hook.transform().childCount(); ++k) upright += Tween::IsTweening(hook.transform().GetChild(k));
  EXPECT_EQ(upright, c.rerotated);
  g.Frames(1);
  if (c.hinges) {
    auto* h = egg.GetComponent<HingeJoint2D>();
    EXPECT_FALSE(h->autoConfigureConnectedAnchor);
    EXPECT_EQ(h->connectedBody.get(), hook.transform().GetChild(c.links).GetComponent<Rigidbody2D>());
    EXPECT_EQ(h->connectedAnchor, Vector2(0, egg.GetComponent<Egg>()->linkEndDistance));
    EXPECT_EQ(egg.GetComponent<Rigidbody2D>()->constraints, RigidbodyConstraints2D::FreezeRotation);
    g.Step(2);
    // Hangs below the hook by the chain's length: 0.2 to the first link's
    // top, 0.2 a link, the egg 0.3 below the last link's centre.
    float expected = 3 - 0.2f - 0.2f * float(c.links) + 0.1f - 0.3f;
    EXPECT_NEAR(egg.transform().position().y, expected, 0.12f);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixed, HookChain,
                         ::testing::Values(HookCase{"OneLink", 1, false, 1, 1, 0},
                                           HookCase{"FiveLinks", 5, false, 5, 1, 4},
                                           HookCase{"NoLink", 0, false, 0, 0, 0},
                                           HookCase{"Negative", -2, false, 0, 0, 0},
                                           HookCase{"NailWaits", 5, true, 0, 0, 0}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(ChainNail, TiesItsChainWhenTheClassicEggComesNear) {
  Game g;
  MakeCamera();
  GameObject& nail = g.Spawn("Obstacles/ChainNail", {0, 0, 0});
  GameObject& egg = g.Spawn("Obstacles/ClassicEgg", {-2.5f, 1.2f, 0});
  g.Frames(2);
  EXPECT_EQ(nail.transform().childCount(), 1);
  egg.GetComponent<Rigidbody2D>()->SetVelocity({3, 0});
  for (int i = 0; i < 60 && egg.GetComponents<HingeJoint2D>().empty(); ++i) g.Frames(1);
  ASSERT_EQ(egg.GetComponents<HingeJoint2D>().size(), 1u);
  EXPECT_EQ(nail.transform().childCount(), 1 + 4);
  EXPECT_FALSE(nail.GetComponent<CreateRope>()->isNail);
  EXPECT_EQ(nail.GetComponent<CircleCollider2D>(), nullptr) << "the catch range goes";
  g.Step(3);
  EXPECT_LT(glm::length(Vector2(egg.transform().position() - nail.transform().position())), 1.3f)
      << "the egg hangs from the nail";
}

namespace {
struct WeightCase {
  const char* name;
  int chainLength;
};
class WeightChain : public ::testing::TestWithParam<WeightCase> {};

// The holder, its own first child, a weight below: the scene data a
// LinkGenerator expects.
GameObject& WeightRig(int chainLength, GameObject*& weight) {
  GameObject& top = MakeAnchor({0, 2, 0}, "Top");
  GameObject& holder = GameObject::Create("Chain");
  holder.transform().SetPosition({0, 2, 0});
  GameObject::Create("Start").transform().SetParent(&holder.transform(), false);
  holder.AddComponent<LineRenderer>();
  weight = &MakeEgg({0, 1, 0}, 0.5f);
  auto& lg = holder.AddComponent<LinkGenerator>();
  lg.rb = Ref<Rigidbody2D>(top.GetComponent<Rigidbody2D>());
  lg.linkPrefab = Ref<GameObject>(Resources::LoadTemplate("Rope/link"));
  lg.weight = Ref<GameObject>(weight);
  lg.chainLength = chainLength;
  lg.weightDistance = 0.3f;
  lg.width = 0;
  return holder;
}
}  // namespace

TEST_P(WeightChain, HangsTheWeightAndDrawsOnePointMoreThanLinks) {
  int n = GetParam().chainLength;
  Game g;
  MakeCamera();
  GameObject* weight = nullptr;
  GameObject& holder = WeightRig(n, weight);
  g.Frames(1);
  auto* lg = holder.GetComponent<LinkGenerator>();
  auto* lr = holder.GetComponent<LineRenderer>();
  EXPECT_EQ(lr->positionCount(), n + 1);
  EXPECT_FLOAT_EQ(lr->startWidth, 0.08f) << "no width set: the default";
  EXPECT_EQ(holder.transform().childCount(), 1 + n);
  for (int k = 1; k <= n; ++k)
    EXPECT_FALSE(holder.transform().GetChild(k).GetComponent<SpriteRenderer>()->enabled()) << "drawn by the line only";
  auto* h = weight->GetComponent<HingeJoint2D>();
  ASSERT_TRUE(h);
  Rigidbody2D* expectBody = n == 0 ? lg->rb.get() : holder.transform().GetChild(n).GetComponent<Rigidbody2D>();
  EXPECT_EQ(h->connectedBody.get(), expectBody);
  EXPECT_EQ(h->connectedAnchor, Vector2(0, -0.3f));
  g.Step(2);
  if (n > 0) {
    EXPECT_EQ(lr->GetPosition(n), holder.transform().GetChild(n).position()) << "the line follows the links";
  }
  EXPECT_LT(WorstGap(holder), 0.02f);
}

INSTANTIATE_TEST_SUITE_P(Fixed, WeightChain, ::testing::Values(WeightCase{"NoLinks", 0}, WeightCase{"FourLinks", 4}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(WeightChain, GoesWhenItsLastChildHasGone) {
  Game g;
  MakeCamera();
  GameObject* weight = nullptr;
  Ref<GameObject> holder(&WeightRig(2, weight));
  g.Frames(1);
  for (int k = holder->transform().childCount() - 1; k >= 0; --k) Destroy(holder->transform().GetChild(k).gameObject());
  g.Frames(2);
  EXPECT_FALSE(holder) << "an empty chain removes itself";
}

TEST(LineSetup, OnePointPerChildAndTheDefaultWidth) {
  Game g;
  GameObject& o = GameObject::Create("Line");
  for (int i = 0; i < 3; ++i) GameObject::Create("p").transform().SetParent(&o.transform(), false);
  o.AddComponent<LineRenderer>();
  o.AddComponent<Line>().width = -1;
  g.Frames(1);
  EXPECT_EQ(o.GetComponent<LineRenderer>()->positionCount(), 3);
  EXPECT_FLOAT_EQ(o.GetComponent<LineRenderer>()->endWidth, 0.08f);
}

// The chains of a classic level hold together: the widest gap of any of
// its hinges while the egg hangs for 30 s, then swings on one chain.
TEST(FixedChainStability, ClassicLevelHingesStayClosed) {
  LevelScene s(55);
  GameObject* level = s.level();
  ASSERT_TRUE(level);
  float worst = 0, settling = 0;
  for (int f = 0; f < 31 * 60; ++f) {
    if (f == 60) {  // the chains have pulled themselves into shape
      settling = worst;
      worst = 0;
      Vector3 p = s.L("HookR")->transform().GetChild(5).position();
      s.g.Down({p.x, p.y});
      s.g.Frames(6);
      s.g.Up({p.x, p.y});
    }
    s.g.Frames(1);
    if (f % 5 == 0) worst = std::max(worst, WorstGap(*level));
  }
  std::printf("worst hinge gap of level 55: %.4f while the chains take shape, %.4f over the next 30 s\n", settling,
              worst);
  EXPECT_LT(worst, 0.02f);
}
