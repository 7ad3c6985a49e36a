// The daily card lottery and the star advertisement, driven through the real
// menu with a fake wall clock: when the lottery opens, what turning and
// collecting pay, the trial skin's card against the blade the next level
// draws, and the five-a-day star window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "level/level_support.h"
#include "level/progress.h"
#include "menu/menu.h"
#include "platform/localization.h"
#include "platform/prefs.h"
#include "platform/render_sprite.h"
#include "platform/scene.h"
#include "platform/time.h"
#include "platform/ui.h"
#include "support/harness.h"

using namespace nest;

namespace {

const std::string kPanel = "UICanva/DailyLotteryPanel";
const std::string kCards = kPanel + "/DailyLottery/Cards/Card";
constexpr int kDay = 86400;

struct Lottery {
  test::Game g;
  DateTime start = DateTime::Now();

  // A menu load at `start` + offset seconds, with saved entries written first.
  void Load(int64_t offset = 0, const std::function<void()>& before = {}) {
    if (before) before();
    DateTime::SetFake(start.AddSeconds(offset));
    g.LoadScene("Menu");
    g.Step(1.1f);  // the menu's opening cover lifts
  }
  Menu& menu() { return *Menu::instence; }
  bool Shown(const std::string& path) {
    GameObject* o = g.Find(path);
    return o && o->activeInHierarchy();
  }
  bool Open() { return Shown(kPanel); }
  std::string Card(int i, const std::string& part = "") { return kCards + std::to_string(i) + part; }
  // Which face card i shows: 0 star, 1 bubble, 2 skin; -1 still face down.
  int Face(int i) {
    if (Shown(Card(i, "/Back"))) return -1;
    for (int f = 0; f < 3; ++f)
      if (Shown(Card(i, "/Faces/" + std::string(f == 0 ? "Star" : f == 1 ? "Bubble" : "Skin")))) return f;
    return -1;
  }
  // A finger on card i, then the whole one-second turn.
  void Turn(int i) {
    g.Click(Card(i));
    g.Step(1.05f);
  }
  // What the reward dispatch does after an advertisement tagged "Daily".
  void ExtraCard() { menu().ReceiveOrAdAgain(true); }
  // Everything the lottery can pay, as one number per kind.
  struct Paid {
    int stars, bubbles, trial;
  };
  Paid Now() { return {progress::AllStar.Get(), progress::BubbleNum.Get(), progress::TrySkin.Get()}; }
  std::string TextOf(const std::string& path) {
    GameObject* o = g.Find(path);
    return o && o->GetComponent<Text>() ? o->GetComponent<Text>()->text : "<none>";
  }
};

void OwnAllSkinsBut(int keep) {
  for (int n = 0; n < 9; ++n)
    if (n != keep) progress::Skin(n).Set(1);
}

}  // namespace

TEST(Lottery, AFreshInstallOpensInEnglishAndOneCardCollectedPaysOneReward) {
  Lottery l;
  Localization::SetCurrentLanguage("Arabic");
  l.Load();
  ASSERT_TRUE(l.Open());
  EXPECT_EQ(Localization::CurrentLanguage(), "English");
  EXPECT_TRUE(l.menu().isTurn);
  for (const char* part : {"/DailyLottery/Mask", "/AdRetry", "/Receive"}) EXPECT_FALSE(l.Shown(kPanel + part)) << part;
  auto before = l.Now();

  l.Turn(1);
  int face = l.Face(1);
  ASSERT_GE(face, 0);
  EXPECT_EQ(l.Face(0), -1);
  EXPECT_TRUE(l.Shown(kPanel + "/DailyLottery/Mask"));
  EXPECT_TRUE(l.Shown(kPanel + "/Receive"));
  // Nothing is paid before the collection.
  EXPECT_EQ(l.Now().stars, before.stars);
  EXPECT_FALSE(progress::NewIn.Has());

  l.g.Click(kPanel + "/Receive");
  l.g.Frames(1);
  EXPECT_FALSE(l.Open());
  EXPECT_EQ(progress::NewIn.Get(), 1);
  EXPECT_EQ(progress::GetSubSeconds(progress::LastTime.Get(), DateTime::Now()), 0);
  auto after = l.Now();
  EXPECT_EQ(after.stars - before.stars, face == 0 ? 1 : 0);
  EXPECT_EQ(after.bubbles - before.bubbles, face == 1 ? 1 : 0);
  EXPECT_EQ(after.trial != progress::kNoTrialSkin, face == 2);
  EXPECT_EQ(l.TextOf("Canvas/StarBar/Count"), std::to_string(after.stars));
}

TEST(Lottery, OpensADayAfterTheLastCollectionEitherWayOfTheClock) {
  struct {
    const char* name;
    int64_t sinceCollected;
    bool opens;
  } cases[] = {
      {"an hour after", 3600, false},
      {"a second short of a day", kDay - 1, false},
      {"a day after", kDay, true},
      {"clock set back two days", -2 * kDay, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Lottery l;
    l.Load(c.sinceCollected, [&] {
      progress::NewIn.Set(1);
      progress::LastTime.Set(l.start);
    });
    EXPECT_EQ(l.Open(), c.opens);
    EXPECT_EQ(l.menu().isTurn, c.opens);
  }
}

TEST(Lottery, AnUncollectedLotteryOpensAgainAtTheNextMenuLoad) {
  struct {
    const char* name;
    bool firstDay;
  } cases[] = {{"first day", true}, {"a later day", false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Lottery l;
    l.Load(0, [&] {
      if (c.firstDay) return;
      progress::NewIn.Set(1);
      progress::LastTime.Set(l.start.AddSeconds(-2 * kDay));
    });
    ASSERT_TRUE(l.Open());
    l.Turn(0);
    ASSERT_GE(l.Face(0), 0);
    // Left for the level scene and back: nothing was collected.
    l.Load(600);
    EXPECT_TRUE(l.Open());
    EXPECT_EQ(l.Face(0), -1);
    EXPECT_EQ(progress::NewIn.Get(), c.firstDay ? 0 : 1);
    if (c.firstDay) {
      EXPECT_FALSE(progress::LastTime.Has());
    } else {
      EXPECT_EQ(progress::GetSubSeconds(progress::LastTime.Get(), l.start), 2 * kDay);
    }
  }
}

TEST(Lottery, TwoExtraCardsGiveThreeAndTheThirdCollectsItselfASecondAfterItShows) {
  Lottery l;
  l.Load();
  auto before = l.Now();
  std::vector<int> faces;
  l.Turn(0);
  faces.push_back(l.Face(0));
  l.ExtraCard();
  EXPECT_FALSE(l.Shown(kPanel + "/DailyLottery/Mask"));
  EXPECT_FALSE(l.Shown(kPanel + "/AdRetry"));  // one advertisement, one card
  l.Turn(2);
  faces.push_back(l.Face(2));
  l.ExtraCard();
  l.g.Click(l.Card(1));
  l.g.Step(1.f);  // the third card has just shown its face
  faces.push_back(l.Face(1));
  EXPECT_TRUE(l.Open());
  EXPECT_FALSE(l.Shown(kPanel + "/Receive"));
  EXPECT_FALSE(l.Shown(kPanel + "/AdRetry"));
  l.g.Step(0.9f);
  EXPECT_TRUE(l.Open());
  l.g.Step(0.15f);
  EXPECT_FALSE(l.Open());

  EXPECT_EQ(l.menu().rewards, std::vector<int>{});
  EXPECT_EQ(std::count(faces.begin(), faces.end(), -1), 0);
  EXPECT_LE(std::count(faces.begin(), faces.end(), 2), 1);  // at most one skin card an opening
  auto after = l.Now();
  EXPECT_EQ(after.stars - before.stars, std::count(faces.begin(), faces.end(), 0));
  EXPECT_EQ(after.bubbles - before.bubbles, std::count(faces.begin(), faces.end(), 1));
  EXPECT_EQ(after.trial != progress::kNoTrialSkin, std::count(faces.begin(), faces.end(), 2) == 1);
  // A late reward or a second collection pays nothing more.
  l.menu().HideDailyReward();
  l.ExtraCard();
  EXPECT_EQ(l.Now().stars, after.stars);
  EXPECT_EQ(l.Now().bubbles, after.bubbles);
}

// Draws three cards an opening, over several openings; counts skin faces.
int SkinFacesOver(Lottery& l, int openings, const std::function<void()>& before) {
  int skinFaces = 0;
  for (int o = 0; o < openings; ++o) {
    l.Load(o * 60, before);
    for (int i = 0; i < 3; ++i) {
      l.Turn(i);
      if (l.Face(i) == 2) ++skinFaces;
      if (i < 2) l.ExtraCard();
    }
  }
  return skinFaces;
}

TEST(Lottery, WithEverySkinOwnedNoCardShowsASkin) {
  struct {
    const char* name;
    bool allOwned;
  } cases[] = {{"all owned", true}, {"only skin 0 owned", false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    Lottery l;
    int skins = SkinFacesOver(l, 8, [&] {
      if (c.allOwned) OwnAllSkinsBut(-1);
    });
    if (c.allOwned) {
      EXPECT_EQ(skins, 0);
    } else {
      EXPECT_GT(skins, 0);  // the draw does offer skins when some are locked
    }
    EXPECT_EQ(l.menu().lockSkin.empty(), c.allOwned);
  }
}

TEST(Lottery, TheTrialCardShowsTheBladeTheNextLevelDraws) {
  for (int k : {3, 8}) {
    SCOPED_TRACE("skin " + std::to_string(k));
    Lottery l;
    // Only skin k is locked, so a skin card can only be k.
    bool drawn = false;
    for (int o = 0; o < 10 && !drawn; ++o) {
      l.Load(o * 60, [&] { OwnAllSkinsBut(k); });
      ASSERT_EQ(l.menu().lockSkin, std::vector<int>{k});
      for (int i = 0; i < 3 && !drawn; ++i) {
        l.Turn(i);
        if (l.Face(i) == 2) {
          drawn = true;
          auto* pic = l.g.Find(l.Card(i, "/Faces/Skin/Picture"))->GetComponent<Image>();
          ASSERT_TRUE(pic->sprite);
          EXPECT_EQ(pic->sprite->path, "Trail/skin" + std::to_string(k + 1));  // picture k + 1 is blade k
          l.g.Click(kPanel + "/Receive");
          l.g.Frames(1);
        } else if (i < 2) {
          l.ExtraCard();
        }
      }
    }
    ASSERT_TRUE(drawn);
    EXPECT_EQ(progress::TrySkin.Get(), k);

    test::StartASwipeOnLevel1(l.g);
    EXPECT_NE(GameObject::Find("blade" + std::to_string(k) + "(Clone)"), nullptr);
    EXPECT_EQ(GameObject::Find("blade0(Clone)"), nullptr);
    l.g.Up({2.f, 3.f});
  }
}

TEST(Lottery, TheFifthStarAdvertisementClosesTheWindowForADay) {
  Lottery l;
  l.Load(0, [] { progress::NewIn.Set(1); });
  auto watch = [&] {
    l.menu().AdGetStar();
    l.g.Frames(1);
  };
  for (int i = 1; i <= 4; ++i) watch();
  EXPECT_EQ(l.TextOf("Canvas/AdGetStar/Badge/Count"), "4");
  EXPECT_TRUE(l.Shown("Canvas/AdGetStar"));
  EXPECT_FALSE(progress::AdStarTime.Has());
  watch();
  EXPECT_EQ(progress::AllStar.Get(), 15);
  EXPECT_EQ(l.TextOf("Canvas/StarBar/Count"), "15");
  EXPECT_FALSE(l.Shown("Canvas/AdGetStar"));
  EXPECT_TRUE(l.Shown("Canvas/NextDayImage"));
  EXPECT_TRUE(l.Shown("Canvas/StarBar/sparksEffect"));  // the glint
  l.g.Step(1.7f);
  EXPECT_FALSE(l.Shown("Canvas/StarBar/sparksEffect"));
  // A sixth reward is refused: the window is spent.
  watch();
  EXPECT_EQ(progress::AllStar.Get(), 15);
  EXPECT_EQ(progress::AdStarNum.Get(), 5);

  struct {
    const char* name;
    int64_t at;
    bool reset;
  } loads[] = {{"a second short of a day", kDay - 1, false}, {"a day after the fifth", kDay + 2, true}};
  for (auto& c : loads) {
    SCOPED_TRACE(c.name);
    l.Load(c.at);
    EXPECT_EQ(l.Shown("Canvas/NextDayImage"), !c.reset);
    EXPECT_EQ(l.Shown("Canvas/AdGetStar"), c.reset);
    EXPECT_EQ(progress::AdStarNum.Get(), c.reset ? 0 : 5);
  }
  EXPECT_EQ(l.TextOf("Canvas/AdGetStar/Badge/Count"), "0");
}

TEST(Lottery, FourStarAdvertisementsSurviveADaysPauseAndOneMoreClosesTheWindow) {
  Lottery l;
  l.Load(0, [] { progress::NewIn.Set(1); });
  for (int i = 0; i < 4; ++i) l.menu().AdGetStar();
  l.Load(2 * kDay);
  EXPECT_EQ(l.TextOf("Canvas/AdGetStar/Badge/Count"), "4");
  l.menu().AdGetStar();
  EXPECT_TRUE(l.Shown("Canvas/NextDayImage"));
  EXPECT_EQ(progress::GetSubSeconds(progress::AdStarTime.Get(), DateTime::Now()), 0);
}

TEST(Lottery, TheBackKeyCollectsTurnedCardsAndOnlyClosesOtherwise) {
  Lottery l;
  l.Load();
  l.g.Key("Escape");
  EXPECT_FALSE(l.Open());
  EXPECT_FALSE(progress::NewIn.Has());  // nothing turned, nothing collected
  l.g.Click("Canvas/DailyButton");
  l.g.Frames(1);
  ASSERT_TRUE(l.Open());
  l.Turn(2);
  l.g.Key("Escape");
  EXPECT_FALSE(l.Open());
  EXPECT_EQ(progress::NewIn.Get(), 1);
  // Reopened from the menu after collecting: covered until tomorrow.
  l.g.Click("Canvas/DailyButton");
  l.g.Frames(1);
  EXPECT_TRUE(l.Shown(kPanel + "/DailyLottery/Mask"));
  EXPECT_TRUE(l.Shown(kPanel + "/DailyLottery/Closed"));
  l.g.Click(l.Card(0));
  l.g.Step(1.1f);
  EXPECT_EQ(l.Face(0), -1);
}

TEST(Lottery, ACardTurnsAboutItsUprightAxisShowingItsBackUntilHalfWay) {
  Lottery l;
  l.Load();
  Transform& card = l.g.Find(l.Card(0))->transform();
  l.g.Click(l.Card(0));
  struct {
    float at;  // seconds since the press, roughly
    bool back;
  } steps[] = {{0.25f, true}, {0.45f, true}, {0.6f, false}, {0.9f, false}};
  float t = 2.f / 60.f;  // the press took two frames
  for (auto& s : steps) {
    l.g.Step(s.at - t);
    t = s.at;
    SCOPED_TRACE(s.at);
    EXPECT_EQ(l.Shown(l.Card(0, "/Back")), s.back);
    EXPECT_EQ(l.Face(0) >= 0, !s.back);
    // Foreshortened: narrow near the edge-on moment, full height throughout.
    EXPECT_LT(card.localScale.x, 0.95f);
    EXPECT_NEAR(card.localScale.x, std::abs(std::cos(3.14159f * s.at)), 0.12f);
    EXPECT_FLOAT_EQ(card.localScale.y, 1.f);
  }
  l.g.Step(0.2f);
  EXPECT_FLOAT_EQ(card.localScale.x, 1.f);
  EXPECT_GE(l.Face(0), 0);
}
