// The blade-skin shop, driven through the real menu: what a player owns,
// buys, earns with advertisements, unlocks by level and chooses, and that
// the chosen skin is the blade the next level draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "level/level_support.h"
#include "level/progress.h"
#include "menu/menu.h"
#include "platform/ad_sdk.h"
#include "platform/localization.h"
#include "platform/prefs.h"
#include "platform/render_strip.h"
#include "platform/scene.h"
#include "platform/ui.h"
#include "shop/shop.h"
#include "support/harness.h"

using namespace nest;

namespace {

const std::string kEntries = "UICanva/Shop/Plane/Board/Content/Skin";

// One menu load with saved entries written first.
struct ShopMenu {
  test::Game g;
  explicit ShopMenu(const std::function<void()>& before = {}) {
    if (before) before();
    // A returning player: the first day's lottery (it opens in front of the menu) is behind them.
    if (!PlayerPrefs::HasKey("NewIn")) PlayerPrefs::SetInt("NewIn", 1);
    g.LoadScene("Menu");
    g.Step(1.1f);
  }
  Shop& shop() { return *Shop::instence; }
  GameObject* E(int skin, const std::string& path = "") {
    return g.Find(kEntries + std::to_string(skin) + (path.empty() ? "" : "/" + path));
  }
  bool Shown(int skin, const std::string& path) {
    GameObject* o = E(skin, path);
    return o && o->activeSelf();
  }
  std::string TextOf(GameObject* o) { return o && o->GetComponent<Text>() ? o->GetComponent<Text>()->text : "<none>"; }
  bool Interactable(int skin, const std::string& path) { return E(skin, path)->GetComponent<Button>()->interactable; }
  void Open() {
    g.Click("Canvas/ShopButton");
    g.Step(0.6f);
  }
  // A press on an entry's button, as the player's finger makes it.
  void Press(int skin, const std::string& path) {
    g.Click(kEntries + std::to_string(skin) + "/" + path);
    g.Frames(1);
  }
  // What the reward dispatch does after advertisement tag "ShopAd" + k.
  void AdWatched(int k) {
    shop().useBtn = shop().adCondition[size_t(k)];
    shop().isAd = true;
    shop().UnlockSkin(1);
  }
  bool Owned(int skin) { return progress::Skin(skin).Has() && progress::Skin(skin).Get() == 1; }
  // The entry shows as owned and, exactly when chosen, carries the mark.
  void ExpectOwned(int skin, bool chosen) {
    SCOPED_TRACE("skin " + std::to_string(skin));
    EXPECT_TRUE(Owned(skin));
    EXPECT_TRUE(Shown(skin, "unLock"));
    EXPECT_FALSE(Shown(skin, "lock"));
    EXPECT_EQ(Shown(skin, "unLock/choose"), chosen);
    EXPECT_EQ(Shown(skin, "unLock/useBtn"), !chosen);
  }
  void ExpectLocked(int skin) {
    SCOPED_TRACE("skin " + std::to_string(skin));
    EXPECT_FALSE(progress::Skin(skin).Has());
    EXPECT_TRUE(Shown(skin, "lock"));
    EXPECT_FALSE(Shown(skin, "unLock"));
  }
  std::string Stars() { return TextOf(g.Find("Canvas/StarBar/Count")); }
};

}  // namespace

TEST(Shop, FreshInstallOwnsAndChoosesSkinZeroOnly) {
  ShopMenu m([] { AdSdk::SetMode(AdMode::None); });
  m.Open();
  m.ExpectOwned(0, true);
  for (int n = 1; n < 9; ++n) m.ExpectLocked(n);
  EXPECT_EQ(progress::FinalPick.Get(), 0);
  for (auto& a : m.shop().adCondition) {
    EXPECT_EQ(m.TextOf(&a->GetChild(0).gameObject()), "(0/3)");
    // No advertisement loads in this run: greyed, spinner on.
    EXPECT_FALSE(a->gameObject().GetComponent<Button>()->interactable);
    EXPECT_TRUE(a->Find("AdLoad")->gameObject().activeSelf());
  }
  EXPECT_EQ(Menu::instence->lockSkin, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  // Every entry previews its own blade.
  for (int n = 0; n < 9; ++n) {
    auto* p = m.E(n, "Window/Preview")->GetComponent<BladePreview>();
    ASSERT_TRUE(p && p->blade) << n;
    EXPECT_EQ(p->blade->name, "blade" + std::to_string(n));
  }
}

TEST(Shop, StarPurchasesAcceptTheExactTotalAndRefuseOneShort) {
  struct {
    const char* name;
    int stars, skin;
    bool bought;
  } cases[] = {
      {"exact total", 10, 1, true},      {"one short", 9, 1, false},   {"with change", 30, 2, true},
      {"one short, dear", 44, 3, false}, {"exact, dear", 45, 3, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ShopMenu m([&] { progress::AllStar.Set(c.stars); });
    m.Open();
    int price = std::stoi(m.TextOf(m.E(c.skin, "lock/buyBtn/priceNum")));
    EXPECT_EQ(m.Interactable(c.skin, "lock/buyBtn"), c.bought);
    // A greyed button ignores the finger; the operation itself is tried too.
    m.Press(c.skin, "lock/buyBtn");
    EventSystem::SetSelectedGameObject(m.E(c.skin, "lock/buyBtn"));
    m.shop().UnlockSkin(0);
    if (c.bought) {
      EXPECT_EQ(progress::AllStar.Get(), c.stars - price);
      EXPECT_EQ(m.Stars(), std::to_string(c.stars - price));
      m.ExpectOwned(c.skin, true);
      m.ExpectOwned(0, false);
      EXPECT_EQ(progress::FinalPick.Get(), c.skin);
    } else {
      EXPECT_EQ(progress::AllStar.Get(), c.stars);
      m.ExpectLocked(c.skin);
      EXPECT_EQ(progress::FinalPick.Get(), 0);
    }
  }
}

TEST(Shop, AStaleTotalIsReadAgainAndNeverGoesBelowZero) {
  // 30 stars: both cheap buttons start live; after the 25-star skin only 5
  // remain, and the 10-star button (not greyed again) must refuse.
  ShopMenu m([] { progress::AllStar.Set(30); });
  m.Open();
  m.Press(2, "lock/buyBtn");
  EXPECT_EQ(progress::AllStar.Get(), 5);
  ASSERT_TRUE(m.Interactable(1, "lock/buyBtn"));
  auto PointsHeard = [&] {
    auto s = m.g.Sounds();
    return std::count(s.begin(), s.end(), "point");
  };
  auto before = PointsHeard();
  m.Press(1, "lock/buyBtn");
  EXPECT_EQ(progress::AllStar.Get(), 5);
  m.ExpectLocked(1);
  EXPECT_GT(PointsHeard(), before);  // the click is still heard

  // The total lowered behind the shop's back (another spend this load).
  progress::AllStar.Set(3);
  m.Press(1, "lock/buyBtn");
  EXPECT_EQ(progress::AllStar.Get(), 3);
  m.ExpectLocked(1);
  m.ExpectOwned(2, true);
}

TEST(Shop, ThreeAdvertisementsUnlockAndChooseTheSkin) {
  ShopMenu m([] { progress::AllStar.Set(10); });
  m.Open();
  ASSERT_EQ(m.shop().adCondition.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    Transform& btn = *m.shop().adCondition[size_t(k)];
    int skin = Shop::SkinOf(btn);
    m.AdWatched(k);
    EXPECT_EQ(m.TextOf(&btn.GetChild(0).gameObject()), "(1/3)");
    m.AdWatched(k);
    EXPECT_EQ(m.TextOf(&btn.GetChild(0).gameObject()), "(2/3)");
    m.ExpectLocked(skin);
    EXPECT_EQ(progress::Ad(skin).Get(), 2);
    m.AdWatched(k);
    m.ExpectOwned(skin, true);
    EXPECT_EQ(progress::FinalPick.Get(), skin);
    EXPECT_EQ(std::count(Menu::instence->lockSkin.begin(), Menu::instence->lockSkin.end(), skin), 0);
  }
  // A star purchase afterwards acts on the button pressed, not the last ad's.
  m.Press(1, "lock/buyBtn");
  m.ExpectOwned(1, true);
  EXPECT_EQ(progress::AllStar.Get(), 0);
  EXPECT_TRUE(m.Owned(6));

  // What was earned is still there at the next menu load.
  m.g.LoadScene("Menu");
  m.g.Step(1.1f);
  for (int n : {4, 5, 6}) m.ExpectOwned(n, false);
  m.ExpectOwned(1, true);
}

TEST(Shop, LevelSkinsRevealTheirBuyButtonOnceTheLevelIsReached) {
  struct {
    int lastLevel;
    bool first, second;  // "2-15" (level 35), "3-5" (level 55)
  } cases[] = {{34, false, false}, {35, true, false}, {54, true, false}, {55, true, true}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.lastLevel);
    ShopMenu m([&] {
      progress::LastLevel.Set(c.lastLevel);
      progress::AllStar.Set(100);
    });
    m.Open();
    int i = 0;
    for (auto& label : m.shop().levelCondition) {
      bool reached = i++ == 0 ? c.first : c.second;
      int skin = Shop::SkinOf(label->transform());
      EXPECT_EQ(label->activeSelf(), !reached) << skin;
      EXPECT_EQ(m.Shown(skin, "lock/buyBtn"), reached) << skin;
    }
  }
  // Bought once reached; the label of an owned skin is left alone.
  ShopMenu m([] {
    progress::LastLevel.Set(35);
    progress::AllStar.Set(40);
  });
  m.Open();
  m.Press(7, "lock/buyBtn");
  m.ExpectOwned(7, true);
  EXPECT_EQ(m.TextOf(m.E(7, "lock/levelLabel")), "2-15");
  EXPECT_EQ(progress::AllStar.Get(), 0);
}

TEST(Shop, ChoosingMovesTheMark) {
  ShopMenu m([] {
    progress::Skin(2).Set(1);
    progress::Skin(5).Set(1);
    progress::FinalPick.Set(2);
  });
  m.Open();
  m.ExpectOwned(2, true);
  m.Press(5, "unLock/useBtn");
  EXPECT_EQ(progress::FinalPick.Get(), 5);
  m.ExpectOwned(5, true);
  m.ExpectOwned(2, false);
  m.ExpectOwned(0, false);
  m.Press(0, "unLock/useBtn");
  m.ExpectOwned(0, true);
  m.ExpectOwned(5, false);
  EXPECT_EQ(Menu::instence->lockSkin, (std::vector<int>{1, 3, 4, 6, 7, 8}));
}

TEST(Shop, OpensWithTheBoardAndClosesWithTheBackKey) {
  ShopMenu m;
  GameObject* plane = m.g.Find("UICanva/Shop/Plane");
  EXPECT_FALSE(plane->activeSelf());
  m.Open();
  EXPECT_TRUE(plane->activeSelf());
  EXPECT_NEAR(m.g.Find("UICanva/Shop/Plane/Board")->transform().localScale.x, 1.f, 1e-3);
  m.g.Key("Escape");
  m.g.Step(0.6f);
  EXPECT_FALSE(plane->activeSelf());
  EXPECT_FALSE(m.g.Find("UICanva/QuitPanel")->activeSelf());
  // The close button as well.
  m.Open();
  m.g.Click("UICanva/Shop/Plane/Board/Close");
  m.g.Step(0.6f);
  EXPECT_FALSE(plane->activeSelf());
}

TEST(Shop, ThePreviewSweepsInTheBladesOwnColours) {
  ShopMenu m;
  for (int n : {0, 5}) {
    auto* p = m.E(n, "Window/Preview")->GetComponent<BladePreview>();
    TrailRenderer* t = p->blade->GetComponent<TrailRenderer>();
    auto early = p->SamplesAt(0.2), later = p->SamplesAt(0.4);
    ASSERT_GE(early.size(), 2u);
    EXPECT_EQ(early.front().color, t->startColor);
    EXPECT_NEAR(early.front().width, t->startWidth * p->unitsPerWorld, 1e-3);
    EXPECT_GT(later.front().p.x, early.front().p.x);  // the head moves on
    // Faded out before the loop starts again.
    EXPECT_LT(p->SamplesAt(double(p->swipeTime + p->pauseTime) - 0.01).size(), 2u);
  }
}

TEST(Shop, TheChosenSkinIsTheBladeTheNextLevelDraws) {
  ShopMenu m([] { progress::AllStar.Set(45); });
  m.Open();
  m.Press(3, "lock/buyBtn");
  ASSERT_EQ(progress::FinalPick.Get(), 3);
  test::StartASwipeOnLevel1(m.g);
  EXPECT_NE(GameObject::Find("blade3(Clone)"), nullptr);
  EXPECT_EQ(GameObject::Find("blade0(Clone)"), nullptr);
  m.g.Up({2.f, 3.f});
}

TEST(Shop, AChosenSkinNeverOwnedFallsBackToSkinZero) {
  struct {
    int pick;
  } cases[] = {{4}, {42}, {-1}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.pick);
    ShopMenu m([&] { progress::FinalPick.Set(c.pick); });
    EXPECT_EQ(progress::FinalPick.Get(), 0);
    EXPECT_TRUE(m.g.LogContains("is not owned; skin 0 is chosen"));
    m.ExpectOwned(0, true);
  }
}
