// The farm's chickens roaming headless over minutes of farm time: target
// points from the pool, arrival, standing, playing on built facilities and
// the animation-state hooks that close the loops.
//
// Every test runs on each farm scene in kScenes: the ground's own fixture
// (stand-ins for the interface). The game's "Build" scene, built from the
// same ground, joins the list as {"Build", ""}: the tests reach the farm
// only through the registered controllers, the store and the ground's paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "farm/build_chicken.h"
#include "farm/build_manager.h"
#include "farm/chicken_move.h"
#include "farm/each_chicken.h"
#include "platform/animator.h"
#include "platform/camera.h"
#include "platform/pathfinding.h"
#include "platform/prefs.h"
#include "platform/render.h"
#include "platform/render_sprite.h"
#include "platform/ui.h"
#include "support/harness.h"

namespace nest {
namespace {

using test::Game;
using test::GameOptions;

struct FarmScene {
  // Both the scene to load and a part of the test names, so it may hold only letters, digits and
  // underscores.
  const char* name;
  const char* assetRoot;  // empty: the game's assets
};
const FarmScene kScenes[] = {
    {"Roam", NEST_TEST_DIR "/fixtures/farm"},
    {"Build", ""},
};

// Each name is at once a child of allBuild, a target point under allTarget and the key of its
// saved entry.
const char* const kFacilities[] = {"SwimmingPool", "Trampoline", "Seesaw", "Treadmill", "Slide"};

// Owns the headless game and reaches the farm through the `instence` of its controllers. These
// exist only once the scene is loaded, and the helpers use them without a null check, so a test
// has to load the scene first.
class Farm {
 public:
  explicit Farm(const FarmScene& s) : game_(Options(s)), scene_(s.name) {}

  // Opens the farm with `chickens` unlocked during a feeding; `built` lists
  // facility/variant pairs standing on the ground.
  void Open(int chickens, std::vector<std::pair<std::string, int>> built = {}) {
    // The entries are written before the scene loads, because the controllers read them as they
    // start.
    PlayerPrefs::SetInt("ChickenNum", chickens);
    PlayerPrefs::SetInt("isFeed", 1);
    for (auto& [name, v] : built) {
      // The entry counts the variants owned, so variant v standing means at least v + 1.
      // {"Trampoline", 1} saves Trampoline as 2 and Trampolinechoose as 1.
      PlayerPrefs::SetInt(name, v + 1);
      PlayerPrefs::SetInt(name + "choose", v);
    }
    game_.LoadScene(scene_);
    game_.Frames(1);  // the unlocked chickens start
    ASSERT_NE(ChickenMove::instence, nullptr);
    ASSERT_NE(BuildChicken::instence, nullptr);
    ASSERT_NE(BuildManager::instence, nullptr);
    // What the interface does at start from the store: show the chosen
    // variants and rescan the ground.
    for (auto& [name, v] : built) {
      Transform* f = BuildManager::instence->allBuild->Find(name);
      ASSERT_NE(f, nullptr) << name;
      // Leaves exactly one variant active, whatever the scene was saved with.
      for (int i = 0; i < f->childCount(); ++i) f->GetChild(i).gameObject().SetActive(i == v);
    }
    // The scan has to come after the switching, or the graph would describe the ground without the
    // chosen variants.
    Graph().Scan();
    // The feeding clock sets the chickens walking at start; its stand-in
    // does not, so do it here when nobody has.
    bool started = false;
    // One chicken with a target is enough to show that the clock has sent them off. Asking again
    // would draw a second set of points and spoil the pool that the tests count.
    for (int i = 0; i < chickens; ++i) started |= bool(Chicken(i).target);
    if (!started) {
      for (int i = 0; i < chickens; ++i) Chicken(i).SetState(1);
      // true with no chicken asks for a target for each of them; false with a transform asks for
      // that chicken alone.
      ChickenMove::instence->SetTargetPoint(true, nullptr);
    }
  }

  Game& game() { return game_; }
  GridGraph& Graph() { return *GridGraph::Active(); }
  ChickenMove& Move() { return *ChickenMove::instence; }
  GameObject& ChickenObject(int i) { return *game_.Find("Chickens/chicken" + std::to_string(i)); }
  EachChicken& Chicken(int i) { return *ChickenObject(i).GetComponent<EachChicken>(); }
  // The values met in these tests: 0 at rest, 1 walking, 2 standing, and 10 while the meal or the
  // end of the day plays.
  int State(int i) { return ChickenObject(i).GetComponent<Animator>()->GetInteger("State"); }
  Transform& Point(const std::string& name) { return *Move().allTarget->Find(name); }
  GameObject& Variant(const std::string& facility, int v) {
    return BuildManager::instence->allBuild->Find(facility)->GetChild(v).gameObject();
  }
  // The chicken asks for its next point now, as after standing, and draws
  // this one.
  void SendTo(int chicken, const std::string& point) {
    // A chicken that plays is switched off and its facility's figure is shown instead, so it
    // cannot be sent anywhere until it is back.
    ASSERT_TRUE(ChickenObject(chicken).activeSelf()) << "chicken " << chicken << " is playing";
    // A standing chicken has a Reset pending. Left alone, it would fire later and send the chicken
    // away from the point chosen here.
    Chicken(chicken).CancelInvoke("Reset");
    // A chicken already sent there would discard it as a repeat.
    Chicken(chicken).aiPath->destination = Vector3(PathAgent::kNone);
    // With a single point in the pool the random draw can give no other. The draw also leaves the
    // pool empty, so the next request of any chicken starts a fresh cycle.
    Move().target = {Ref<Transform>(&Point(point))};
    Chicken(chicken).Reset();
    ASSERT_EQ(Chicken(chicken).target.get(), &Point(point));
  }
  // Steps until the condition holds; false after `seconds`.
  template <class F>
  bool StepUntil(F done, float seconds) {
    // Counts 60 frames to the second. The condition is tested before each frame and once more
    // after the last, so one that already holds costs no frame.
    for (int f = 0; f < int(seconds * 60); ++f) {
      if (done()) return true;
      game_.Frames(1);
    }
    return done();
  }
  bool InBlockedCell(int i) {
    Vector3 p = ChickenObject(i).transform().position();
    return !Graph().IsWalkable(Graph().CellAt({p.x, p.y}));
  }

 private:
  // Static because it runs while game_ is being constructed, before the Farm is complete. An empty
  // root leaves the default of the options in place.
  static GameOptions Options(const FarmScene& s) {
    GameOptions o;
    if (*s.assetRoot) o.assetRoot = s.assetRoot;
    return o;
  }
  Game game_;
  std::string scene_;
};

class Roaming : public ::testing::TestWithParam<FarmScene> {};

std::string SceneName(const ::testing::TestParamInfo<FarmScene>& p) { return p.param.name; }

// ---------------------------------------------------------------- unlocking

struct Unlocked {
  const char* name;
  // `shown` is how many chickens are active after the number has been cut to what the farm has.
  int chickenNum, shown;
  bool warned;
};

class Unlocking : public ::testing::TestWithParam<std::tuple<FarmScene, Unlocked>> {};

// A number within range is taken as it is; one outside it is cut to the nearest end and logged.
// The controller's list must hold the chickens shown and no others.
TEST_P(Unlocking, ChickenNumShowsThatManyChickensInOrder) {
  auto [scene, u] = GetParam();
  Farm farm(scene);
  PlayerPrefs::SetInt("ChickenNum", u.chickenNum);
  // Loaded without Open, which would go on to ask chickens 3 and 4 for their targets in the case
  // of five, and the farm has only 0 to 2.
  farm.game().LoadScene(scene.name);
  ASSERT_NE(ChickenMove::instence, nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(farm.ChickenObject(i).activeSelf(), i < u.shown) << "chicken " << i;
  EXPECT_EQ(int(ChickenMove::instence->allChickens.size()), u.shown);
  EXPECT_EQ(farm.game().LogContains("\"ChickenNum\" is"), u.warned);
}

// 5 is cut to 3 and -2 to 0, both with a warning; 0 and 3 are the ends of the range and pass
// without one.
const Unlocked kUnlocked[] = {
    {"None", 0, 0, false},     {"One", 1, 1, false}, {"Three", 3, 3, false}, {"MoreThanTheFarmHas", 5, 3, true},
    {"Negative", -2, 0, true},
};

// Joins both parameters into one readable name, such as Roam_Three or Build_Negative.
std::string UnlockedName(const ::testing::TestParamInfo<std::tuple<FarmScene, Unlocked>>& p) {
  return std::string(std::get<0>(p.param).name) + "_" + std::get<1>(p.param).name;
}

// ---------------------------------------------------------------- the pool

TEST_P(Roaming, ThreeChickensGetThreeDifferentPointsAndEveryCycleHandsEachPointOnce) {
  Farm farm(GetParam());
  farm.Open(3);
  ChickenMove& move = farm.Move();
  const size_t n = size_t(move.allTarget->childCount());
  ASSERT_GE(n, 4u);
  std::set<Transform*> first;
  for (int i = 0; i < 3; ++i) {
    EachChicken& c = farm.Chicken(i);
    ASSERT_TRUE(c.target);
    // Only the position on the ground is compared; the depth of the two may differ.
    EXPECT_EQ(Vector2(c.aiPath->destination), Vector2(c.target->position())) << "chicken " << i;
    first.insert(c.target.get());
  }
  EXPECT_EQ(first.size(), 3u);
  // The three points handed out have left the pool, so no other chicken can draw them in this
  // cycle.
  EXPECT_EQ(move.target.size(), n - 3);

  // Many more requests, round the chickens: a point leaves the pool when it
  // is handed out, an empty pool is refilled with every point, and no
  // chicken is sent twice in a row to the same point.
  std::set<Transform*> cycle(first);
  // `discarded` counts the repeats thrown out during the running cycle. Such a point leaves the
  // pool without being handed to anyone, so the points handed out alone need not add up to n.
  int refills = 0, discarded = 0;
  for (int r = 0; r < int(n) * 6; ++r) {
    int i = r % 3;
    Transform* before = farm.Chicken(i).target.get();
    // Copied before the request, which itself takes points out of the pool or refills it.
    std::set<Transform*> pool;
    for (auto& t : move.target) pool.insert(t.get());
    // The controller logs this line when it draws the point a chicken already has, so the count
    // before and after tells whether this request threw one out.
    int repeats = farm.game().LogCount("和上一个target重复");
    move.SetTargetPoint(false, &farm.Chicken(i).transform());
    bool repeated = farm.game().LogCount("和上一个target重复") > repeats;
    Transform* got = farm.Chicken(i).target.get();
    ASSERT_NE(got, before) << "request " << r;
    if (pool.empty()) {
      ++refills;
      EXPECT_EQ(cycle.size() + size_t(discarded), n) << "the last cycle handed every point but a discarded repeat";
      cycle.clear();
      discarded = 0;
      // A refill brings n points and the one handed out leaves again. If the first draw was a
      // repeat, that one is gone as well, which makes n - 2 the least.
      EXPECT_GE(move.target.size(), n - 2);
    } else {
      EXPECT_TRUE(pool.count(got)) << "request " << r << " got a point outside the pool";
    }
    if (repeated && !pool.empty()) ++discarded;
    EXPECT_TRUE(cycle.insert(got).second) << "request " << r << " handed a point twice in one cycle";
    for (auto& t : move.target) EXPECT_NE(t.get(), got);
  }
  // A cycle has at most n points, so six times n requests have to empty the pool several times.
  EXPECT_GE(refills, 4);
}

TEST_P(Roaming, ADrawnRepeatLeavesTheCycleAndADrawIsTakenAgain) {
  Farm farm(GetParam());
  farm.Open(1);
  ChickenMove& move = farm.Move();
  EachChicken& c = farm.Chicken(0);
  Transform& here = farm.Point("Walk0");
  Transform& other = farm.Point("Walk1");
  // Either order of drawing must end at `other`. What tells the two apart is the pool: empty when
  // `here` was drawn first and thrown out, still holding `here` when `other` came at once.
  int repeats = 0, plain = 0;
  for (int trial = 0; trial < 40; ++trial) {
    // A repeat is recognised by the agent's destination, so setting that is enough and the chicken
    // need not walk there.
    c.aiPath->destination = here.position();
    move.target = {Ref<Transform>(&here), Ref<Transform>(&other)};
    int logged = farm.game().LogCount("和上一个target重复");
    move.SetTargetPoint(false, &c.transform());
    ASSERT_EQ(c.target.get(), &other) << "trial " << trial;
    if (farm.game().LogCount("和上一个target重复") > logged) {
      ++repeats;
      EXPECT_TRUE(move.target.empty()) << "the repeat is out of this cycle";
    } else {
      ++plain;
      ASSERT_EQ(move.target.size(), 1u);
      EXPECT_EQ(move.target[0].get(), &here);
    }
  }
  // The draws are random and both orders have to come up. If they are equally likely, 40 trials
  // miss one of them about twice in 2^40 runs.
  EXPECT_GT(repeats, 0);
  EXPECT_GT(plain, 0);
}

TEST_P(Roaming, ARepeatThatWasTheLastPointStartsAFreshCycleBeforeTheSecondDraw) {
  Farm farm(GetParam());
  farm.Open(1);
  ChickenMove& move = farm.Move();
  EachChicken& c = farm.Chicken(0);
  Transform& here = farm.Point("Walk0");
  const size_t n = size_t(move.allTarget->childCount());
  for (int trial = 0; trial < 20; ++trial) {
    c.aiPath->destination = here.position();
    // The pool holds nothing but the repeat. Throwing it out leaves nothing to draw from, so the
    // second draw needs a refill first.
    move.target = {Ref<Transform>(&here)};
    move.SetTargetPoint(false, &c.transform());
    ASSERT_TRUE(c.target);
    EXPECT_NE(c.target.get(), &here) << "trial " << trial;
    EXPECT_EQ(move.target.size(), n - 1) << "a fresh cycle less the point handed out";
    // The point thrown out belonged to the old cycle, so the fresh one has to contain it again.
    EXPECT_TRUE(std::any_of(move.target.begin(), move.target.end(), [&](auto& t) { return t.get() == &here; }));
  }
  EXPECT_EQ(farm.game().LogCount("和上一个target重复"), 20);
}

// ---------------------------------------------------------------- arrival

struct Offset {
  const char* name;
  // The distance from the walking spot at which the chicken is put down.
  float dx, dy;
  bool arrives;
};

class Arrival : public ::testing::TestWithParam<std::tuple<FarmScene, Offset>> {};

// The limit is 0.1 in a straight line, with 0.1 itself included. 0.08 both ways is within the
// limit on each axis but 0.113 away, so that chicken goes on walking.
TEST_P(Arrival, WithinPointOneOfAWalkingSpotTheChickenStands) {
  auto [scene, off] = GetParam();
  Farm farm(scene);
  farm.Open(1);
  EachChicken& c = farm.Chicken(0);
  farm.SendTo(0, "Walk3");
  c.aiPath->canMove = false;  // held where it is put
  Vector3 p = farm.Point("Walk3").position();
  c.transform().SetPosition({p.x + off.dx, p.y + off.dy, 0});
  farm.game().Step(2.1f);
  // Exactly one line, although the chicken stays within reach for the rest of the 2.1 s: an
  // arrival counts once.
  EXPECT_EQ(farm.game().LogCount("目的地不是设施"), off.arrives ? 1 : 0);
  EXPECT_EQ(farm.State(0), off.arrives ? 2 : 1);
}

const Offset kOffsets[] = {
    {"PointOneRight", 0.1f, 0, true},
    {"PointOneDown", 0, -0.1f, true},
    {"PointOneOneRight", 0.11f, 0, false},
    {"PointOneOneUp", 0, 0.11f, false},
    {"DiagonalPointOneOneThree", 0.08f, 0.08f, false},
};

std::string ArrivalName(const ::testing::TestParamInfo<std::tuple<FarmScene, Offset>>& p) {
  return std::string(std::get<0>(p.param).name) + "_" + std::get<1>(p.param).name;
}

// ---------------------------------------------------------------- standing and playing

TEST_P(Roaming, AnUnbuiltSiteStandsThirtySecondsLogsOnceAndAsksAgain) {
  Farm farm(GetParam());
  farm.Open(1);
  // Open was given no facility, so this leads to a site where nothing stands.
  farm.SendTo(0, "Seesaw");
  ASSERT_TRUE(farm.StepUntil([&] { return farm.game().LogContains("设施还没建"); }, 20));
  EXPECT_EQ(farm.State(0), 2);
  Transform* at = farm.Chicken(0).target.get();
  Vector3 stood = farm.ChickenObject(0).transform().position();
  // The chicken still stands 29.5 s after the arrival and walks one second later, which puts the
  // end of the stand between 29.5 and 30.5 s.
  farm.game().Step(29.5f);
  EXPECT_EQ(farm.game().LogCount("设施还没建"), 1);
  EXPECT_EQ(farm.Chicken(0).target.get(), at) << "asks for nothing while it stands";
  EXPECT_EQ(farm.ChickenObject(0).transform().position(), stood);
  farm.game().Step(1);
  // SendTo left the pool empty, so this request refills it, site included. The rule against
  // repeats is what keeps the chicken from drawing the same site again.
  EXPECT_NE(farm.Chicken(0).target.get(), at);
  EXPECT_EQ(farm.State(0), 1);
  EXPECT_EQ(farm.game().LogCount("设施还没建"), 1);
}

struct Play {
  const char* facility;
  int variant;
  // Decides the pictures that the facility's figure must wear; the variant has no part in that.
  int chicken;
  const char* log;
};

class Playing : public ::testing::TestWithParam<std::tuple<FarmScene, Play>> {};

// Looks through hidden children too and takes the first with this name. A missing part gives a
// text that fails the comparison and names the part; a part that is found must have a sprite.
std::string SpriteOf(GameObject& figure, const std::string& part) {
  for (Transform* t : figure.GetComponentsInChildren<Transform>(true))
    if (t->gameObject().name == part) return t->GetComponent<SpriteRenderer>()->sprite->path;
  return "(no " + part + ")";
}

// The chicken that arrives is switched off and a figure belonging to the variant plays in its
// place, wearing the chicken's pictures. The test follows this from the arrival to the pictures,
// the blocked button and the slot.
TEST_P(Playing, ABuiltFacilityPlaysItsVariantWithTheVisitorsPictures) {
  auto [scene, play] = GetParam();
  Farm farm(scene);
  // All three are unlocked, so that any chicken number in the table can be the visitor.
  farm.Open(3, {{play.facility, play.variant}});
  GameObject& variant = farm.Variant(play.facility, play.variant);
  auto* building = variant.GetComponent<BuildingChicken>();
  ASSERT_NE(building, nullptr);
  ASSERT_TRUE(building->upButton);
  farm.SendTo(play.chicken, play.facility);
  // The visitor going inactive is the sign that the play has begun; the 30 s leave time for the
  // walk.
  ASSERT_TRUE(farm.StepUntil([&] { return !farm.ChickenObject(play.chicken).activeSelf(); }, 30));

  EXPECT_EQ(variant.GetComponent<Animator>()->GetCurrentStateName(), "Play");
  GameObject& figure = *building->chicken;
  EXPECT_TRUE(figure.activeSelf());
  std::string d = std::to_string(play.chicken);
  EXPECT_EQ(SpriteOf(figure, "body"), "Sprites/Farm/chicken_body" + d);
  EXPECT_EQ(SpriteOf(figure, "wing"), "Sprites/Farm/chicken_wing" + d);
  EXPECT_EQ(SpriteOf(figure, "wing (1)"), "Sprites/Farm/chicken_wing" + d);
  EXPECT_EQ(SpriteOf(figure, "head"), "Sprites/Farm/chicken_head" + d);
  EXPECT_FALSE(building->upButton->interactable);
  // The visitor is switched off, so the slot has to remember which chicken to bring back when the
  // play ends.
  EXPECT_EQ(farm.Move().SlotOf(play.facility)->get(), &farm.ChickenObject(play.chicken));
  EXPECT_EQ(farm.game().LogCount(play.log), 1);
  // The two variants have triggers of their own, and setting one that an animator lacks is logged
  // with these words.
  EXPECT_FALSE(farm.game().LogContains("does not exist")) << "the variant's own trigger was fired";
}

// Covers each facility, both variants of the trampoline and each chicken twice. Chicken 2 on
// trampoline variant 1 must show chicken_body2, so mixing up the variant and the chicken number
// fails.
const Play kPlays[] = {
    {"Trampoline", 1, 2, "蹦床"}, {"Trampoline", 0, 0, "蹦床"},     {"Treadmill", 1, 1, "跑步机"},
    {"Seesaw", 0, 2, "跷跷板"},   {"SwimmingPool", 1, 0, "游泳池"}, {"Slide", 1, 1, "滑滑梯"},
};

std::string PlayName(const ::testing::TestParamInfo<std::tuple<FarmScene, Play>>& p) {
  const Play& play = std::get<1>(p.param);
  return std::string(std::get<0>(p.param).name) + "_" + play.facility + std::to_string(play.variant) + "_chicken" +
         std::to_string(play.chicken);
}

TEST_P(Roaming, AChickenBackFromTheSlideReappearsWhereItEnteredAndWalksOn) {
  Farm farm(GetParam());
  farm.Open(1, {{"Slide", 0}});
  GameObject& chicken = farm.ChickenObject(0);
  auto* building = farm.Variant("Slide", 0).GetComponent<BuildingChicken>();
  farm.SendTo(0, "Slide");
  ASSERT_TRUE(farm.StepUntil([&] { return !chicken.activeSelf(); }, 30));
  // Read after the chicken was switched off, so this is the spot where it vanished and not the
  // exact target point.
  Vector3 entered = chicken.transform().position();
  ASSERT_TRUE(farm.StepUntil([&] { return chicken.activeSelf(); }, 10));
  EXPECT_EQ(chicken.transform().position(), entered);
  EXPECT_FALSE(building->chicken->activeSelf());
  EXPECT_TRUE(building->upButton->interactable);
  // The chicken must drop its link to the figure, or it would still count as playing.
  EXPECT_FALSE(farm.Chicken(0).animaChicken);
  EXPECT_EQ(farm.game().LogCount("滑滑梯"), 2) << "on the way in and on the way out";
  // The refilled pool contains the slide again, so this too rests on the rule against repeats.
  EXPECT_NE(farm.Chicken(0).target.get(), &farm.Point("Slide"));
  EXPECT_EQ(farm.State(0), 1);
  farm.game().Step(1);
  // After a play there is no stand of thirty seconds: one second is enough for the chicken to be
  // well away.
  EXPECT_GT(glm::length(Vector2(chicken.transform().position() - entered)), 0.3f) << "walks on at once";
}

TEST_P(Roaming, AVariantPutAwayMidPlayGivesItsChickenBack) {
  Farm farm(GetParam());
  farm.Open(1, {{"Seesaw", 0}});
  // Open saved 1 for variant 0, which means that only the first is owned. The switch below needs
  // the second as well.
  PlayerPrefs::SetInt("Seesaw", 2);  // both variants owned
  GameObject& v0 = farm.Variant("Seesaw", 0);
  GameObject& v1 = farm.Variant("Seesaw", 1);
  auto* building = v0.GetComponent<BuildingChicken>();
  farm.SendTo(0, "Seesaw");
  ASSERT_TRUE(farm.StepUntil([&] { return !farm.ChickenObject(0).activeSelf(); }, 30));
  // Lets the play get under way, so that the variant is put away in the middle of it.
  farm.game().Step(0.5f);
  // The change panel's choice: variant 1 stands instead.
  v0.SetActive(false);
  v1.SetActive(true);
  // A variant that is switched off cannot play to its end, so the chicken must come back by the
  // switching itself. Two frames are allowed for that.
  farm.game().Frames(2);
  EXPECT_TRUE(farm.ChickenObject(0).activeSelf());
  EXPECT_FALSE(building->chicken->activeSelf()) << "no stale figure when variant 0 stands again";
  // The chicken must not slip into the new variant, which stands at the same site.
  EXPECT_FALSE(v1.GetComponent<BuildingChicken>()->chicken->activeSelf());
  EXPECT_TRUE(building->upButton->interactable);
  EXPECT_EQ(farm.State(0), 1);
  EXPECT_NE(farm.Chicken(0).target.get(), &farm.Point("Seesaw"));
}

TEST_P(Roaming, AChickenArrivingAtABusyFacilityStandsAndTheFirstStillComesBack) {
  Farm farm(GetParam());
  farm.Open(2, {{"Treadmill", 1}});
  farm.SendTo(0, "Treadmill");
  ASSERT_TRUE(farm.StepUntil([&] { return !farm.ChickenObject(0).activeSelf(); }, 30));
  // The second chicken is put on the point while the first runs.
  farm.SendTo(1, "Treadmill");
  farm.ChickenObject(1).transform().SetPosition(farm.Point("Treadmill").position());
  // Only two seconds are allowed, since the first chicken must still be playing when the second is
  // noticed.
  ASSERT_TRUE(farm.StepUntil([&] { return farm.game().LogContains("设施正被占用"); }, 2));
  EXPECT_TRUE(farm.ChickenObject(1).activeSelf());
  EXPECT_EQ(farm.State(1), 2);
  // If the second arrival took over the slot, the end of the play would bring back the wrong
  // chicken and leave the first one hidden.
  EXPECT_EQ(farm.Move().Treadmill.get(), &farm.ChickenObject(0)) << "the slot keeps the chicken that plays";
  ASSERT_TRUE(farm.StepUntil([&] { return farm.ChickenObject(0).activeSelf(); }, 10));
  EXPECT_FALSE(farm.Chicken(0).animaChicken);
  EXPECT_FALSE(farm.game().LogContains("was left with no chicken playing on it"));
}

TEST_P(Roaming, WithTwentySecondsLeftAChickenStandsAndAsksForNothing) {
  Farm farm(GetParam());
  farm.Open(2, {{"Treadmill", 0}});
  farm.SendTo(0, "Treadmill");
  farm.SendTo(1, "Walk2");
  ASSERT_TRUE(farm.StepUntil([&] { return !farm.ChickenObject(0).activeSelf(); }, 30));
  // Set while chicken 0 plays and chicken 1 has yet to stop, so that the return of the one and the
  // arrival of the other both fall into the last seconds.
  BuildChicken::instence->gameTime = 20;
  ASSERT_TRUE(farm.StepUntil([&] { return farm.ChickenObject(0).activeSelf(); }, 10));
  // This is the arrival of chicken 1 at its walking spot; chicken 0 came back from a facility,
  // which logs another line.
  ASSERT_TRUE(farm.StepUntil([&] { return farm.game().LogContains("目的地不是设施"); }, 30));
  size_t pool = farm.Move().target.size();
  Vector3 p0 = farm.ChickenObject(0).transform().position(), p1 = farm.ChickenObject(1).transform().position();
  // Twice the usual stand, so a Reset still pending for either chicken would have fired by now.
  farm.game().Step(60);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(farm.State(i), 2) << "chicken " << i;
  EXPECT_EQ(farm.Move().target.size(), pool) << "no target was asked for";
  EXPECT_EQ(farm.ChickenObject(0).transform().position(), p0);
  EXPECT_EQ(farm.ChickenObject(1).transform().position(), p1);
  // The repeating check for arrival has to be off as well, or it would go on working on a chicken
  // that is done for the day.
  EXPECT_FALSE(farm.Chicken(0).IsInvoking("ReachedEndOfPath"));
}

TEST_P(Roaming, APlayStateLeftWithNoChickenPlayingOnlyWarns) {
  Farm farm(GetParam());
  farm.Open(1, {{"Trampoline", 0}});
  // The machine is started by hand, so its Play state comes to an end although no chicken entered
  // it.
  auto* machine = farm.Variant("Trampoline", 0).GetComponent<Animator>();
  // Twice: with the slot empty, then with its last chicken back on its walk.
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      farm.SendTo(0, "Trampoline");
      ASSERT_TRUE(farm.StepUntil([&] { return !farm.ChickenObject(0).activeSelf(); }, 30));
      // Waiting for the return makes the second round the harder one: the slot has been used, and
      // its chicken is walking again.
      ASSERT_TRUE(farm.StepUntil([&] { return farm.ChickenObject(0).activeSelf(); }, 10));
    }
    Transform* walkingTo = farm.Chicken(0).target.get();
    int warned = farm.game().LogCount("was left with no chicken playing on it");
    // The trigger of variant 0; the one for variant 1 would not exist here.
    machine->SetTrigger("Trampoline1");
    farm.game().Step(0.5f);
    ASSERT_EQ(machine->GetCurrentStateName(), "Play");
    // Play falls back to Idle on its own, and leaving it is what runs the hook under test.
    ASSERT_TRUE(farm.StepUntil([&] { return machine->GetCurrentStateName() == "Idle"; }, 10));
    EXPECT_EQ(farm.game().LogCount("was left with no chicken playing on it"), warned + 1) << "round " << round;
    EXPECT_TRUE(farm.ChickenObject(0).activeSelf());
    // If the hook still acted on the last visitor, that chicken would be given a new target in the
    // middle of its walk.
    EXPECT_EQ(farm.Chicken(0).target.get(), walkingTo) << "round " << round;
  }
}

// ---------------------------------------------------------------- the chickens' own states

TEST_P(Roaming, LeavingTheMealSetsEveryChickenWalkingAndTheEndOfDayLetsThemRest) {
  Farm farm(GetParam());
  farm.Open(3);
  int counted = farm.game().LogCount("小鸡数量");
  for (int i = 0; i < 3; ++i) {
    auto* a = farm.ChickenObject(i).GetComponent<Animator>();
    // The same pair of steps the feeding clock uses: State goes to 10 and the trigger starts the
    // animation.
    a->SetInteger("State", 10);
    a->SetTrigger("Feed");
  }
  farm.game().Frames(2);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(farm.ChickenObject(i).GetComponent<Animator>()->GetCurrentStateName(), "Eat");
    // Cleared so that a target found after the meal must have been handed out when the meal ended.
    farm.Chicken(i).target = {};
  }
  Vector3 still = farm.ChickenObject(0).transform().position();
  farm.game().Step(2);
  EXPECT_EQ(farm.ChickenObject(0).transform().position(), still) << "an eating chicken keeps its place";
  ASSERT_TRUE(farm.StepUntil([&] { return farm.State(0) == 1; }, 3));
  farm.game().Frames(2);
  // Three chickens leave the meal and each one asks for targets for all, which makes three more
  // lines and not one.
  EXPECT_EQ(farm.game().LogCount("小鸡数量"), counted + 3) << "each chicken leaving its meal hands out targets";
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(farm.State(i), 1);
    EXPECT_TRUE(farm.Chicken(i).target) << "chicken " << i;
  }

  // The end of day, with the third chicken still locked away.
  farm.ChickenObject(2).SetActive(false);
  for (int i = 0; i < 2; ++i) {
    auto* a = farm.ChickenObject(i).GetComponent<Animator>();
    a->SetInteger("State", 10);
    a->SetTrigger("End");
  }
  // A hidden chicken plays no animation and never reaches the end of its own, so its State has to
  // be brought back to 0 by the others.
  farm.ChickenObject(2).GetComponent<Animator>()->SetInteger("State", 10);
  ASSERT_TRUE(farm.StepUntil([&] { return farm.game().LogContains("结束"); }, 5));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(farm.State(i), 0) << "chicken " << i;
}

// ---------------------------------------------------------------- a long run

TEST_P(Roaming, OverTenMinutesNoChickenEverStandsInABlockedCell) {
  Farm farm(GetParam());
  farm.Open(3, {{"SwimmingPool", 0}, {"Trampoline", 1}, {"Seesaw", 1}, {"Treadmill", 0}, {"Slide", 1}});
  int plays = 0;
  // 36,000 frames, ten minutes at 60 to the second, with the position checked after each one so
  // that a short cut across a blocked corner is caught as well.
  for (int f = 0; f < 60 * 600; ++f) {
    farm.game().Frames(1);
    for (int i = 0; i < 3; ++i) {
      // A playing chicken is switched off, and its place is not one it walks on.
      if (!farm.ChickenObject(i).activeInHierarchy()) continue;
      Vector3 p = farm.ChickenObject(i).transform().position();
      // Stops at the first bad frame, so the message gives the place where the chicken entered the
      // cell.
      ASSERT_FALSE(farm.InBlockedCell(i)) << "chicken " << i << " at (" << p.x << ", " << p.y << ") frame " << f;
    }
  }
  // Counts log lines, not visits: the slide logs on the way in and again on the way out.
  for (const char* log : {"滑滑梯", "蹦床", "跑步机", "游泳池", "跷跷板"}) plays += farm.game().LogCount(log);
  EXPECT_GE(plays, 10) << "the chickens kept playing";
  EXPECT_GE(farm.game().LogCount("目的地不是设施"), 3) << "and standing at the walking spots";
  EXPECT_FALSE(farm.game().LogContains("no path to")) << "every point is reachable";
}

// The countdown banner, the feeding box and the fold button lie over the
// ground: a chicken walking or standing under one would be hidden. So do an
// unbuilt site's build button and name, which a chicken may pass behind but
// never stands under (it stands half a minute at an unbuilt site).
TEST_P(Roaming, OverFiveMinutesNoChickenIsDrawnUnderTheInterface) {
  if (std::string(GetParam().name) != "Build") GTEST_SKIP() << "the ground's fixture has no interface";
  Farm farm(GetParam());
  // The trampoline and the slide are left unbuilt so that their build buttons and names are on the
  // screen.
  farm.Open(3, {{"SwimmingPool", 1}, {"Seesaw", 1}, {"Treadmill", 0}});
  struct Panel {
    std::string path;
    // Set for the site labels, behind which a chicken may pass; the other panels must stay clear
    // even of a walking one.
    bool standingOnly;
    Vector2 min, max;  // screen pixels
  };
  std::vector<Panel> panels = {{"Canvas/All/Hiden/Time", false, {}, {}},
                               {"Canvas/All/Hiden/FeedBox", false, {}, {}},
                               {"Canvas/All/Hiden/HideBtn", false, {}, {}}};
  for (const char* site : {"Trampoline", "Slide"})
    for (const char* part : {"BuildBtn", "BuildBtn/Name"})
      panels.push_back({std::string("Canvas/All/Hiden/Sites/") + site + "/" + part, true, {}, {}});
  for (Panel& p : panels) {
    GameObject* o = farm.game().Find(p.path);
    ASSERT_NE(o, nullptr) << p.path;
    // A panel that is hidden could never cover a chicken, and checking against it would prove
    // nothing.
    ASSERT_TRUE(o->activeInHierarchy()) << p.path;
    Vector3 c[4];
    // Corner 0 is the lower left and corner 2 the upper right. Their world coordinates serve
    // directly as screen pixels here.
    o->GetComponent<RectTransform>()->GetWorldCorners(c);
    p.min = {c[0].x, c[0].y};
    p.max = {c[2].x, c[2].y};
    // A name's box is twice its letters' height; they fill its middle half.
    if (p.path.ends_with("/Name")) {
      // A box 40 pixels high loses 10 at the top and 10 at the bottom, which leaves the 20 that
      // the letters fill.
      float quarter = (p.max.y - p.min.y) / 4;
      p.min.y += quarter, p.max.y -= quarter;
    }
  }
  Camera& camera = *Camera::main();
  constexpr float kMargin = 3;  // screen pixels
  int seen = 0;
  for (int f = 0; f < 60 * 300; ++f) {
    farm.game().Frames(1);
    for (int i = 0; i < 3; ++i) {
      GameObject& chicken = farm.ChickenObject(i);
      if (!chicken.activeInHierarchy()) continue;
      // Starts inside out, so the first picture sets all four sides. If no picture is drawn it
      // stays that way, and the check after the loop notices.
      Vector2 lo{1e9f, 1e9f}, hi{-1e9f, -1e9f};
      for (SpriteRenderer* r : chicken.GetComponentsInChildren<SpriteRenderer>()) {
        if (!r->isActiveAndEnabled()) continue;
        Bounds b = r->bounds();
        for (Vector3 w : {b.min(), b.max()}) {
          Vector3 s = camera.WorldToScreenPoint(w);
          lo = glm::min(lo, Vector2(s)), hi = glm::max(hi, Vector2(s));
        }
      }
      ASSERT_LT(lo.x, hi.x) << "chicken " << i << " draws nothing";
      // The pictures' boxes carry a few transparent pixels round the drawing.
      lo += Vector2(kMargin), hi -= Vector2(kMargin);
      ++seen;
      // True while the chicken stands at the end of its path, whether that is a walking spot or an
      // unbuilt site.
      bool standing = farm.Chicken(i).aiPath->reachedEndOfPath();
      for (const Panel& p : panels) {
        if (p.standingOnly && !standing) continue;
        // The comparisons are strict, so boxes that merely touch do not overlap.
        bool overlaps = lo.x < p.max.x && hi.x > p.min.x && lo.y < p.max.y && hi.y > p.min.y;
        Vector3 at = chicken.transform().position();
        ASSERT_FALSE(overlaps) << "chicken " << i << " at (" << at.x << ", " << at.y << ") under " << p.path
                               << " at frame " << f;
      }
    }
  }
  // Three chickens over 18,000 frames could give 54,000 sightings. More than 18,000 means that on
  // average more than one was out, so the loop had something to check.
  EXPECT_GT(seen, 60 * 300) << "chickens were out on the ground";
  EXPECT_GE(farm.game().LogCount("目的地不是设施"), 3) << "and stood at the walking spots";
  EXPECT_GE(farm.game().LogCount("设施还没建"), 2) << "and at the unbuilt sites";
}

TEST_P(Roaming, PathsOverTheBuiltFarmCrossNoBlockedCellEvenOffCellCentres) {
  Farm farm(GetParam());
  // No chicken is unlocked, since only the ground with its facilities matters here.
  farm.Open(0, {{"SwimmingPool", 1}, {"Trampoline", 0}, {"Seesaw", 0}, {"Treadmill", 1}, {"Slide", 0}});
  GridGraph& g = farm.Graph();
  // A fixed seed repeats the same points in every run, so the path number in a failure message
  // leads back to the same path.
  uint32_t seed = 2024;
  auto rnd = [&seed](float lo, float hi) {
    // Unsigned arithmetic wraps round by definition, which the generator relies on.
    seed = seed * 1664525u + 1013904223u;
    // Uses the upper 24 bits, which vary better than the lower ones and fit a float exactly, so
    // the fraction stays below 1.
    return lo + (hi - lo) * float(seed >> 8) / float(1u << 24);
  };
  auto free = [&](Vector2 p) { return g.IsWalkable(g.CellAt(p)); };
  float w = float(g.width) * g.cellSize, h = float(g.height) * g.cellSize;
  int paths = 0;
  for (int k = 0; k < 2000; ++k) {
    Vector2 a{g.origin.x + rnd(0, w), g.origin.y + rnd(0, h)}, b{g.origin.x + rnd(0, w), g.origin.y + rnd(0, h)};
    // A path has to start and end on free ground, so pairs with a blocked end are skipped and not
    // counted.
    if (!free(a) || !free(b)) continue;
    std::vector<Vector2> path = g.FindPath(a, b);
    // An empty path would mean that two free cells are cut off from each other.
    ASSERT_GE(path.size(), 2u);
    ++paths;
    for (size_t i = 0; i + 1 < path.size(); ++i)
      for (float t = 0; t <= 1; t += 0.01f) {
        // Each leg is sampled at every hundredth of its length: a leg 5 units long is tested every
        // 0.05 units, between the corners as well as at them.
        Vector2 p = path[i] + (path[i + 1] - path[i]) * t;
        ASSERT_TRUE(free(p)) << "path " << k << " from (" << a.x << ", " << a.y << ") to (" << b.x << ", " << b.y
                             << "), leg " << i << " at (" << p.x << ", " << p.y << ")";
      }
  }
  // Without this the test would also pass if nearly all pairs had been skipped.
  EXPECT_GT(paths, 500);
}

// Pictures for looking at: NEST_FARM_SHOTS=folder writes them.
TEST_P(Roaming, Screenshots) {
  const char* dir = std::getenv("NEST_FARM_SHOTS");
  if (!dir) GTEST_SKIP() << "set NEST_FARM_SHOTS to a folder to write the farm's pictures";
  Farm farm(GetParam());
  farm.Open(3, {{"SwimmingPool", 0}, {"Trampoline", 1}, {"Seesaw", 1}, {"Treadmill", 0}, {"Slide", 1}});
  std::string base = std::string(dir) + "/" + GetParam().name;
  farm.game().Step(3);
  EXPECT_TRUE(RenderSystem::Get().Screenshot(base + "_walking.png"));
  farm.SendTo(2, "Trampoline");
  ASSERT_TRUE(farm.StepUntil([&] { return !farm.ChickenObject(2).activeSelf(); }, 30));
  // Taken 0.9 s into the play, so that the picture shows the figure in motion.
  farm.game().Step(0.9f);
  EXPECT_TRUE(RenderSystem::Get().Screenshot(base + "_trampoline.png"));
  for (int k = 0; k < 5; ++k) {
    farm.game().Step(4);
    EXPECT_TRUE(RenderSystem::Get().Screenshot(base + "_t" + std::to_string(k) + ".png"));
  }
  // Each facility mid-play.
  for (const char* f : kFacilities) {
    // The chickens roam freely between the pictures, so chicken 1 may be playing somewhere, and
    // SendTo needs it on the ground.
    ASSERT_TRUE(farm.StepUntil([&] { return farm.ChickenObject(1).activeSelf(); }, 10)) << f;
    farm.SendTo(1, f);
    // Whichever chicken gets there first plays.
    GameObject& figure = *farm.Variant(f, f == std::string("Treadmill") || f == std::string("SwimmingPool") ? 0 : 1)
                              .GetComponent<BuildingChicken>()
                              ->chicken;
    // The figure must belong to the variant that stands, as opened above: 0 for the treadmill and
    // the pool, 1 for the other three.
    ASSERT_TRUE(farm.StepUntil([&] { return figure.activeSelf(); }, 40)) << f;
    farm.game().Step(1.2f);
    EXPECT_TRUE(RenderSystem::Get().Screenshot(base + "_play_" + f + ".png"));
    ASSERT_TRUE(farm.StepUntil([&] { return farm.ChickenObject(1).activeSelf(); }, 10)) << f;
  }
  // The chickens' own one-shot animations: a meal, then the end of the day.
  for (const char* trigger : {"Feed", "End"}) {
    for (int i = 0; i < 3; ++i) {
      // A chicken in the middle of a play is switched off and would be missing from the picture.
      farm.ChickenObject(i).SetActive(true);
      auto* a = farm.ChickenObject(i).GetComponent<Animator>();
      a->SetInteger("State", 10);
      a->SetTrigger(trigger);
    }
    // The picture is taken while the animation still runs; the longer step after it lets this one
    // end before the next trigger.
    farm.game().Step(1.3f);
    EXPECT_TRUE(RenderSystem::Get().Screenshot(base + "_" + trigger + ".png"));
    farm.game().Step(3);
  }
}

INSTANTIATE_TEST_SUITE_P(Farm, Roaming, ::testing::ValuesIn(kScenes), SceneName);
// Each scene is paired with each entry of the table: two scenes and five numbers give ten tests.
INSTANTIATE_TEST_SUITE_P(Farm, Unlocking,
                         ::testing::Combine(::testing::ValuesIn(kScenes), ::testing::ValuesIn(kUnlocked)),
                         UnlockedName);
INSTANTIATE_TEST_SUITE_P(Farm, Arrival, ::testing::Combine(::testing::ValuesIn(kScenes), ::testing::ValuesIn(kOffsets)),
                         ArrivalName);
INSTANTIATE_TEST_SUITE_P(Farm, Playing, ::testing::Combine(::testing::ValuesIn(kScenes), ::testing::ValuesIn(kPlays)),
                         PlayName);

}  // namespace
}  // namespace nest
