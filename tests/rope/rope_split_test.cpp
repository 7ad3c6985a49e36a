/*
 * Builds straight ropes between a hook and a kinematic egg, cuts a named link and checks what the
 * polyline component makes of the two halves. Rope lays the links and runs a frame; Cut then lets
 * the hinge go and calls Split, which leaves the earlier links on the old holder and moves the
 * later ones to "new part". The tests compare link names, materials and widths, and let time pass
 * where objects should disappear.
 */
#include <gtest/gtest.h>

#include "rope/rope2d.h"
#include "rope/rope_fixture.h"
#include "rope/use_line_renderer.h"

using namespace nest;
using namespace nest::test;

namespace {
class Split : public ::testing::Test {
 protected:
  // Declared first, so the engine boots before the rope and material exist and shuts down only
  // after they are released.
  Game g;
  Rope2D rope;
  GameObject* chain = nullptr;
  std::shared_ptr<Material> mat;
  void SetUp() override {
    MakeCamera();
    chain = ChainTemplate();
    rope.Initialize(chain, 50);
    mat = Resources::Load<Material>("Rope/rope");
    ASSERT_TRUE(mat);
  }
  // A still rope of n links drawn as a polyline, started.
  GameObject& Rope(int n, std::shared_ptr<Material> m, float width, Vector3 top = {0, 2, 0}) {
    float S = Rope2D::Spacing(*chain);
    GameObject& a = MakeAnchor(top);
    // For n = 10 the egg sits 9.5 spacings below the hook; staying half a step away from a whole
    // number keeps float error from tipping the link count.
    GameObject& b = MakeEgg(top - Vector3(0, (float(n) - 0.5f) * S, 0));
    b.GetComponent<Rigidbody2D>()->bodyType = RigidbodyType2D::Kinematic;
    GameObject& holder = GameObject::Create("Chains Holder");
    rope.CreateRope(holder, *chain, a.transform(), b.transform(), false, false, true, true, true, true, m, width);
    // A non-fatal check, because ASSERT macros return without a value and this function has to
    // return the holder.
    EXPECT_EQ(int(holder.transform().childCount()), n);
    g.Frames(1);
    return holder;
  }
  static void Cut(GameObject& holder, const std::string& name) {
    // As the cutter leaves it: its hinge let go.
    if (auto* l = holder.transform().Find(name))
      if (auto* h = l->GetComponent<HingeJoint2D>()) h->SetEnabled(false);
    holder.GetComponent<UseLineRenderer>()->Split(name, true);
  }
};

std::vector<std::string> Names(const Transform& t) {
  std::vector<std::string> v;
  for (int i = 0; i < t.childCount(); ++i) v.push_back(t.GetChild(i).gameObject().name);
  return v;
}
}  // namespace

TEST_F(Split, TenLinksCutAtFourWithOwnMaterials) {
  GameObject& holder = Rope(10, mat, 0.08f);
  auto& line = *holder.GetComponent<UseLineRenderer>();
  EXPECT_EQ(line.startChainCount, 10);
  float tx = mat->mainTextureScale.x;
  Cut(holder, "chain 4");
  EXPECT_EQ(Names(holder.transform()), (std::vector<std::string>{"chain 1", "chain 2", "chain 3"}));
  EXPECT_EQ(line.lineRend->positionCount(), 3);
  // Three of ten links remain, so the texture scale drops to 0.3 of its old value; the new piece's
  // six get 0.6, and the cut link's tenth goes to neither.
  EXPECT_NEAR(line.ropeMaterial->mainTextureScale.x, 0.3f * tx, 1e-5);
  EXPECT_EQ(line.lineRend->material, line.ropeMaterial);
  EXPECT_EQ(line.startChainCount, 3);
  GameObject* piece = GameObject::Find("new part");
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(Names(piece->transform()),
            (std::vector<std::string>{"chain 5", "chain 6", "chain 7", "chain 8", "chain 9", "chain 10"}));
  auto* other = piece->GetComponent<UseLineRenderer>();
  ASSERT_NE(other, nullptr);
  EXPECT_NEAR(other->ropeMaterial->mainTextureScale.x, 0.6f * tx, 1e-5);
  EXPECT_FLOAT_EQ(other->width, 0.08f);
  // The cut link is set aside as a trigger.
  GameObject* broken = GameObject::Find("Broken Chains Holder");
  ASSERT_NE(broken, nullptr);
  Transform* cut = broken->transform().Find("chain 4");
  ASSERT_NE(cut, nullptr);
  EXPECT_TRUE(cut->GetComponent<Collider2D>()->isTrigger);
  // The new piece goes 0.1 s later.
  Ref<GameObject> pieceRef(piece);
  // 0.12 s comes to 7 frames, about 0.117 s, just past the delay; from here on only pieceRef may
  // be asked, since piece would dangle.
  g.Step(0.12f);
  EXPECT_FALSE(pieceRef);
  // The cached material is not changed by the split.
  EXPECT_FLOAT_EQ(mat->mainTextureScale.x, tx);
}

TEST_F(Split, ThreeLinksCutInTheMiddle) {
  GameObject& holder = Rope(3, mat, 0.08f);
  Cut(holder, "chain 2");
  EXPECT_EQ(Names(holder.transform()), (std::vector<std::string>{"chain 1"}));
  GameObject* piece = GameObject::Find("new part");
  ASSERT_NE(piece, nullptr);
  EXPECT_EQ(Names(piece->transform()), (std::vector<std::string>{"chain 3"}));  // no hinge, but the last link
}

TEST_F(Split, SharedMaterialAndDefaultWidthWithoutOwnMaterials) {
  GameObject& holder = Rope(6, mat, 0.05f);
  holder.transform().Find("chain 3")->GetComponent<HingeJoint2D>()->SetEnabled(false);
  auto& line = *holder.GetComponent<UseLineRenderer>();
  line.Split("chain 3", false);
  EXPECT_FLOAT_EQ(line.lineRend->startWidth, 0.05f);
  EXPECT_EQ(line.startChainCount, 6);
  GameObject* piece = GameObject::Find("new part");
  auto* other = piece->GetComponent<UseLineRenderer>();
  EXPECT_EQ(other->ropeMaterial, line.ropeMaterial);
  g.Frames(1);
  ASSERT_TRUE(other->lineRend);
  // The rope was made 0.05 wide, so the default 0.1 can be told from an inherited width.
  EXPECT_FLOAT_EQ(other->lineRend->startWidth, 0.1f);
}

TEST_F(Split, OnlyTheFirstInstanceKeepsTheBrokenChainsHolder) {
  GameObject& first = Rope(4, mat, 0.08f);
  GameObject& second = Rope(4, mat, 0.08f, {1, 2, 0});
  EXPECT_TRUE(first.GetComponent<UseLineRenderer>()->brokenChainsHolder);
  EXPECT_FALSE(second.GetComponent<UseLineRenderer>()->brokenChainsHolder);
  // Taken before the cut, since afterwards the link is no longer found under its holder.
  Ref<GameObject> aside(&second.transform().Find("chain 2")->gameObject());
  Cut(second, "chain 2");
  // Set aside at the top level of the scene instead.
  ASSERT_TRUE(aside);
  EXPECT_EQ(aside->parentObject(), nullptr);
}

TEST_F(Split, HolderWithoutLinksGoesAway) {
  GameObject& holder = Rope(3, mat, 0.08f);
  Ref<GameObject> ref(&holder);
  GameObject& elsewhere = GameObject::Create("elsewhere");
  while (holder.transform().childCount() > 0) holder.transform().GetChild(0).SetParent(&elsewhere.transform());
  g.Frames(2);
  EXPECT_FALSE(ref);
}

TEST_F(Split, PolylineFollowsTheLinks) {
  GameObject& holder = Rope(5, mat, 0.08f);
  auto* line = holder.GetComponent<LineRenderer>();
  holder.transform().Find("chain 5")->SetPosition({3, 3, 0});
  g.Frames(1);
  // Positions count from 0 and link names from 1, so "chain 5" is point 4. The link's current
  // place is compared rather than x = 3, as physics may have moved it during the frame.
  Vector3 p = line->GetPosition(4);
  EXPECT_NEAR(p.x, holder.transform().Find("chain 5")->position().x, 1e-4);
}
