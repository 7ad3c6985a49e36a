/*
 * Drags a finger over a surface carrying TouchTrail and checks which of nine blade templates is
 * spawned, that it follows the finger, and when it goes after release. Pointer events are handed
 * straight to the drag methods instead of the input queue, and the skin choice comes from what the
 * tests store in PlayerPrefs.
 */
#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "platform/prefs.h"
#include "rope/rope_fixture.h"
#include "rope/touch_trail.h"

using namespace nest;
using namespace nest::test;

namespace {
class Blade : public ::testing::Test {
 protected:
  Game g;
  TouchTrail* trail = nullptr;
  void SetUp() override {
    MakeCamera();
    GameObject& surface = GameObject::Create("TrailSurface");
    trail = &surface.AddComponent<TouchTrail>();
    for (int i = 0; i < 9; ++i) {
      GameObject* t = Resources::LoadTemplate("Trail/blade" + std::to_string(i));
      ASSERT_NE(t, nullptr) << i;
      ASSERT_NE(t->GetComponent<TrailRenderer>(), nullptr);
      trail->allTrails.emplace_back(t);
    }
    g.Frames(1);
  }
  PointerEventData At(Vector2 world) {
    PointerEventData e;
    e.position = Game::WorldToScreen(world);
    return e;
  }
};
}  // namespace

TEST_F(Blade, TrialSkinFirstThenThePickedOne) {
  // Skins run from 0 to 8, so a trial of 9 is ignored and 3 wins; a trial of 0 is valid and beats
  // 7; with neither key stored the result is 0.
  struct {
    int trySkin;  // -1: absent
    int finalPick;
    int expect;
  } cases[] = {{-1, 3, 3}, {9, 3, 3}, {5, 3, 5}, {0, 7, 0}, {-1, -1, 0}};
  for (auto& c : cases) {
    // Keys marked -1 are not written, so one left from the previous case would decide this one.
    PlayerPrefs::DeleteAll();
    if (c.trySkin >= 0) PlayerPrefs::SetInt("TrySkin", c.trySkin);
    if (c.finalPick >= 0) PlayerPrefs::SetInt("FinalPick", c.finalPick);
    auto e = At({0, 0});
    trail->OnBeginDrag(e);
    EXPECT_EQ(trail->pickTrail, c.expect);
    ASSERT_TRUE(trail->bladeObj);
    EXPECT_EQ(trail->bladeObj->name, "blade" + std::to_string(c.expect) + "(Clone)");
    trail->OnEndDrag(e);
  }
}

TEST_F(Blade, FollowsTheFingerAndFadesHalfASecondAfterRelease) {
  auto e = At({0, 0});
  trail->OnBeginDrag(e);
  Ref<GameObject> first = trail->bladeObj;
  auto m = At({1.5f, 2.0f});
  trail->OnDrag(m);
  Vector3 p = first->transform().position();
  EXPECT_NEAR(p.x, 1.5f, 1e-3);
  EXPECT_NEAR(p.y, 2.0f, 1e-3);
  trail->OnEndDrag(m);
  g.Step(0.25f);
  trail->OnBeginDrag(e);  // a new swipe makes a new blade at once
  Ref<GameObject> second = trail->bladeObj;
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  // The first blade is now 0.55 s past its release, over the half second, while the second was
  // never released.
  g.Step(0.3f);
  EXPECT_FALSE(first);
  EXPECT_TRUE(second);
}

TEST_F(Blade, UnknownStoredSkinFallsBackToTheFirst) {
  PlayerPrefs::SetInt("FinalPick", 42);
  auto e = At({0, 0});
  trail->OnBeginDrag(e);
  EXPECT_EQ(trail->pickTrail, 0);
  EXPECT_TRUE(g.LogContains("No blade for skin 42"));
}

TEST_F(Blade, NineSkinsLookDifferent) {
  std::set<std::tuple<float, float, float, float>> looks;
  for (auto& t : trail->allTrails) {
    auto* r = t->GetComponent<TrailRenderer>();
    looks.insert({r->startColor.r, r->startColor.g, r->startColor.b, r->startWidth});
  }
  EXPECT_EQ(looks.size(), 9u);
}
