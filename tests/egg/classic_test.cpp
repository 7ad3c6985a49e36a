// The classic egg in the real level scene: fixture levels of one or two
// fixed chains, freed by a finger held on a link, won by the countdown in
// the nest, lost to hard wood and the failure zone, carried by a bubble.
#include <gtest/gtest.h>

#include <filesystem>

#include "egg/egg.h"
#include "level/level_support.h"
#include "platform/render_particles.h"

using namespace nest;
using namespace nest::test;
namespace fs = std::filesystem;

namespace {

// The game's assets with the fixture levels of tests/fixtures/classic in
// place of its own: every entry is a link to the real one but Level/.
const std::string& ClassicAssets() {
  static const std::string root = [] {
    std::string dir = MakeTempDir("nest-classic");
    fs::path real = Resources::BuiltInAssetRoot();
    for (auto& e : fs::directory_iterator(real))
      if (e.path().filename() != "resources")
        fs::create_directory_symlink(e.path(), fs::path(dir) / e.path().filename());
    fs::create_directory(fs::path(dir) / "resources");
    for (auto& e : fs::directory_iterator(real / "resources")) {
      fs::path to = fs::path(dir) / "resources" / e.path().filename();
      if (e.path().filename() == "Level")
        fs::create_directory_symlink(fs::path(NEST_TEST_DIR) / "fixtures/classic/Level", to);
      else if (e.is_directory())
        fs::create_directory_symlink(e.path(), to);
      else
        fs::create_symlink(e.path(), to);
    }
    return dir;
  }();
  // Only the links and folders of this copy go at exit, never what they point at.
  static const struct Cleanup {
    ~Cleanup() { RemoveTree(root); }
  } cleanup;
  return root;
}

GameOptions Classic() {
  GameOptions o;
  o.assetRoot = ClassicAssets();
  return o;
}

// A fixture level played in the level scene, as LevelScene plays the game's own.
struct ClassicScene {
  Game g{Classic()};
  explicit ClassicScene(int level) {
    progress::NowLevel.Set(level);
    g.LoadScene("Rope");
    g.Frames(2);
  }
  Egg* egg() const { return Egg::instence.get(); }
  CanvaControl* cc() const { return CanvaControl::instence.get(); }
  GameObject* L(const std::string& path) const {
    GameObject* l = cc() ? cc()->levelInstantiate.get() : nullptr;
    Transform* t = l ? l->transform().Find(path) : nullptr;
    return t ? &t->gameObject() : nullptr;
  }
  bool Shown(const std::string& winPath) const {
    GameObject* o = g.Find("WinUI/" + winPath);
    return o && o->activeInHierarchy();
  }
  // Holds a finger on link k of a hook's chain (child 0 is the hook's own) for a few frames.
  void Hold(const std::string& hook, int k) {
    Vector3 p = L(hook)->transform().GetChild(k).position();
    g.Down({p.x, p.y});
    g.Frames(6);
    g.Up({p.x, p.y});
    g.Frames(1);
  }
  int Hinges() const { return int(egg()->gameObject().GetComponents<HingeJoint2D>().size()); }
  // Steps until the egg's countdown starts; false after `max` seconds.
  bool UntilNest(float max) {
    for (int i = 0; i < int(max * 60); ++i) {
      if (egg() && egg()->nest) return true;
      g.Frames(1);
    }
    return false;
  }
  bool Reloaded(float seconds) {
    CanvaControl* before = cc();
    for (int i = 0; i < int(seconds * 60); ++i) {
      g.Frames(1);
      if (cc() && cc() != before) return true;
    }
    return false;
  }
};

}  // namespace

TEST(ClassicEgg, HangsFromTheChainUntilALinkIsHeld) {
  ClassicScene s(1);
  ASSERT_TRUE(s.egg());
  EXPECT_EQ(s.Hinges(), 1);
  s.g.Step(2);
  Vector3 hung = s.egg()->transform().position();
  EXPECT_NEAR(hung.x, 0, 0.05f);
  EXPECT_NEAR(hung.y, 1.8f, 0.15f) << "the chain pulled itself into shape";
  EXPECT_FALSE(s.egg()->nest);
  s.Hold("Hook", 3);
  EXPECT_EQ(s.Hinges(), 0);
  EXPECT_TRUE(s.L("Hook/cap")) << "the hook's own first child stays";
  s.g.Step(1.1f);
  EXPECT_EQ(s.L("Hook")->transform().childCount(), 1) << "the cut chain fades out and goes";
  EXPECT_LT(s.egg()->transform().position().y, hung.y - 1);
}

// Effect at 2 s, panel at 4 s, "TrySkin" 9 from 2 s; the star reaches the
// victory through the controller like the level egg's.
TEST(ClassicEgg, NestCountdownWinsAndRecordsTheStars) {
  ClassicScene s(1);
  progress::TrySkin.Set(0);
  s.g.Step(1);
  s.Hold("Hook", 2);
  ASSERT_TRUE(s.UntilNest(4));
  EXPECT_EQ(s.egg()->starNum, 1);
  int contacts = s.g.LogCount("到达窝点");
  auto* complete = s.L("Nest/complete")->GetComponent<ParticleSystem>();
  s.g.Step(1.9f);
  EXPECT_FALSE(complete->isPlaying());
  EXPECT_EQ(progress::TrySkin.Get(), 0);
  s.g.Step(0.2f);
  EXPECT_TRUE(complete->isPlaying());
  EXPECT_EQ(progress::TrySkin.Get(), 9);
  s.g.Step(1.8f);
  EXPECT_FALSE(s.Shown("WinPanel"));
  s.g.Step(0.2f);
  EXPECT_TRUE(s.Shown("WinPanel"));
  EXPECT_EQ(progress::Level(1).Get(), "win");
  EXPECT_EQ(progress::SingleLevelStar(1).Get(), 1);
  EXPECT_EQ(progress::AllStar.Get(), 1);
  EXPECT_EQ(progress::LastLevel.Get(), 2);
  EXPECT_EQ(s.g.LogCount("胜利"), 1);
  // A bounce in the nest would start another countdown and bring the win earlier.
  EXPECT_EQ(s.g.LogCount("到达窝点"), contacts) << "the egg settled at once";
}

TEST(ClassicEgg, BounceFromTheNestIntoTheFailureZoneIsNoWin) {
  ClassicScene s(1);
  s.g.Step(1);
  s.Hold("Hook", 2);
  ASSERT_TRUE(s.UntilNest(4));
  s.g.Step(1);
  // Knocked out of the nest, down into the failure zone.
  Rigidbody2D* rb = s.egg()->GetComponent<Rigidbody2D>();
  rb->SetPosition({0, -5.0f});
  rb->SetVelocity({0, -1});
  s.g.Frames(3);
  ASSERT_TRUE(s.egg()->isFailed);
  auto* complete = s.L("Nest/complete")->GetComponent<ParticleSystem>();
  s.g.Step(1.5f);
  EXPECT_FALSE(complete->isPlaying());
  EXPECT_TRUE(s.g.LogContains("时间少于0"));
  CanvaControl* first = s.cc();
  s.g.Step(0.4f);
  EXPECT_EQ(s.cc(), first) << "the reload comes 2 s after the failure";
  EXPECT_TRUE(s.Reloaded(0.5f));
  EXPECT_FALSE(s.Shown("WinPanel"));
  EXPECT_NE(progress::Level(1).Get(), "win");
}

// Out of the nest after the effect, into the failure zone before the panel:
// the countdown has decided, and the panel stays.
TEST(ClassicEgg, FailureAfterTheEffectDoesNotTakeTheWinAway) {
  ClassicScene s(1);
  s.g.Step(1);
  s.Hold("Hook", 2);
  ASSERT_TRUE(s.UntilNest(4));
  s.g.Step(2.5f);
  Rigidbody2D* rb = s.egg()->GetComponent<Rigidbody2D>();
  rb->SetPosition({0, -5.4f});
  rb->SetVelocity({0, 0});
  s.g.Frames(3);
  ASSERT_TRUE(s.egg()->isFailed);
  s.g.Step(1.6f);
  EXPECT_TRUE(s.Shown("WinPanel"));
  EXPECT_EQ(progress::Level(1).Get(), "win");
  EXPECT_FALSE(s.Reloaded(2.5f)) << "the panel stays";
  EXPECT_TRUE(s.Shown("WinPanel"));
}

TEST(ClassicEgg, HardWoodShowsTheShellAndReloadsSilently) {
  ClassicScene s(2);
  s.g.Step(1);
  s.Hold("Hook", 2);
  for (int i = 0; i < 120 && !s.egg()->isFailed; ++i) s.g.Frames(1);
  ASSERT_TRUE(s.egg()->isFailed);
  EXPECT_FALSE(s.egg()->gameObject().activeSelf());
  EXPECT_TRUE(s.g.LogContains("鸡蛋Collision碰到HardWood"));
  EXPECT_TRUE(s.g.Find("egg_break(Clone)") || s.g.Find("egg_break")) << "the shell is shown";
  EXPECT_TRUE(s.Reloaded(2.2f));
  EXPECT_TRUE(s.g.Sounds().empty()) << "the classic egg plays no sounds";
}

TEST(ClassicEgg, BubbleTakesItOffTheChainAndLiftsFifteenUnitsInFifteenSeconds) {
  ClassicScene s(5);
  // The scene's own failure zones around the screen would end the flight early.
  for (GameObject* r : SceneManager::GetActiveScene().GetRootGameObjects())
    if (r->name == "OutOfBounds") r->SetActive(false);
  s.g.Step(1.5f);
  s.Hold("HookB", 4);  // it swings on the left chain into the bubble
  for (int i = 0; i < 90 && s.Hinges() > 0; ++i) s.g.Frames(1);
  ASSERT_EQ(s.Hinges(), 0) << "the bubble took the last hinge";
  s.g.Frames(1);
  EXPECT_EQ(s.L("Bubble"), nullptr) << "the bubble went into the egg";
  EXPECT_EQ(s.egg()->GetComponent<Rigidbody2D>()->constraints, RigidbodyConstraints2D::FreezeAll);
  EXPECT_NEAR(s.egg()->transform().position().x, -1, 0.01f) << "snapped into the bubble";
  const float y0 = 0.9f;  // the bubble's centre
  s.g.Step(7.5f);
  EXPECT_NEAR(s.egg()->transform().position().y - y0, 7.5f, 0.2f);
  s.g.Step(7.5f);
  EXPECT_NEAR(s.egg()->transform().position().y - y0, 15, 0.2f);
  s.g.Step(2);
  EXPECT_NEAR(s.egg()->transform().position().y - y0, 15, 0.2f) << "it stays up there, frozen";
}

// An egg on two chains is freed one chain at a time: holding a link takes
// the hinge of that chain only, however long the finger stays.
TEST(ClassicEgg, TwoChainsAreReleasedInOrder) {
  ClassicScene s(6);
  ASSERT_EQ(s.Hinges(), 2);
  s.g.Step(1.5f);
  s.Hold("HookB", 4);
  ASSERT_EQ(s.Hinges(), 1);
  HingeJoint2D* left = s.egg()->GetComponent<HingeJoint2D>();
  EXPECT_EQ(&left->connectedBody->transform().parent()->gameObject(), s.L("HookA"));
  s.g.Step(3);
  Vector3 e = s.egg()->transform().position();
  EXPECT_GT(e.y, 0.8f) << "still hanging from the left chain";
  EXPECT_LT(e.x, -0.6f);
  s.Hold("HookA", 4);
  EXPECT_EQ(s.Hinges(), 0);
}

// A finger that slides along the chain it cut meets that chain's fading
// links: they are not cut again, and the egg stays on the other chain.
TEST(ClassicEgg, FingerSlidingOverTheCutChainLeavesTheOther) {
  ClassicScene s(6);
  s.g.Step(1.5f);
  Transform& b = s.L("HookB")->transform();
  Vector3 from = b.GetChild(6).position(), to = b.GetChild(1).position();
  s.g.Down({from.x, from.y});
  for (int i = 1; i <= 20; ++i) {
    s.g.Frames(1);
    Vector3 p = from + (to - from) * (float(i) / 20.f);
    s.g.Move({p.x, p.y});
  }
  s.g.Up({to.x, to.y});
  s.g.Frames(1);
  ASSERT_EQ(s.Hinges(), 1);
  EXPECT_EQ(&s.egg()->GetComponent<HingeJoint2D>()->connectedBody->transform().parent()->gameObject(), s.L("HookA"));
}

TEST(ClassicEgg, ALevelWithBothEggsOrNoneIsALoadError) {
  struct Case {
    int level;
    const char* says;
  };
  for (Case c :
       {Case{3, "Level/3.json: holds both the level egg and the classic egg"}, Case{4, "Level/4.json: holds no egg"}}) {
    ClassicScene s(c.level);
    EXPECT_TRUE(s.g.LogContains(c.says)) << c.level;
    s.g.Step(1);
    EXPECT_TRUE(s.cc() && s.cc()->levelInstantiate) << "the game keeps running";
  }
  ClassicScene fine(1);
  EXPECT_FALSE(fine.g.LogContains("holds"));
}

TEST(ClassicEgg, StarCountsAtOnceAndGoesThreeTenthsOfASecondLater) {
  ClassicScene s(1);
  s.g.Step(1);
  Ref<GameObject> star(s.L("Star1"));
  s.Hold("Hook", 2);
  for (int i = 0; i < 60 && s.egg()->starNum == 0; ++i) s.g.Frames(1);
  ASSERT_EQ(s.egg()->starNum, 1);
  s.g.Step(0.25f);
  EXPECT_TRUE(star) << "still there";
  s.g.Step(0.1f);
  EXPECT_FALSE(star);
}

// Every entry into the failure zone schedules a reload; the first one ends the attempt.
TEST(ClassicEgg, FailureZoneTwiceReloadsOnceTwoSecondsAfterTheFirst) {
  ClassicScene s(1);
  s.g.Step(1);
  s.Hold("Hook", 2);
  Rigidbody2D* rb = s.egg()->GetComponent<Rigidbody2D>();
  // In (the level's zone and the scene's bottom edge may both count), out, in again.
  std::vector<int> entries;
  for (float y : {-5.4f, -3.8f, -5.4f}) {
    rb->SetPosition({0.f, y});
    rb->SetVelocity({0, 0});
    s.g.Step(0.25f);
    entries.push_back(s.g.LogCount("重玩"));
  }
  EXPECT_GE(entries[0], 1);
  EXPECT_EQ(entries[1], entries[0]);
  EXPECT_GT(entries[2], entries[1]) << "the second entry schedules another reload";
  CanvaControl* first = s.cc();
  s.g.Step(1.2f);
  EXPECT_EQ(s.cc(), first);
  EXPECT_TRUE(s.Reloaded(0.4f)) << "2 s after the first entry";
  EXPECT_EQ(progress::TrySkin.Get(), 9);
  s.g.Frames(2);
  ASSERT_TRUE(s.egg());
  EXPECT_FALSE(s.egg()->isFailed) << "a fresh attempt";
}

// With the bubble tool armed, a press on the egg makes a bubble there and
// takes one of its hinges.
TEST(ClassicEgg, ArmedPressMakesABubbleAndTakesOneHinge) {
  ClassicScene s(6);
  s.g.Step(1.5f);
  Vector3 e = s.egg()->transform().position();
  s.g.Tap({e.x, e.y});
  EXPECT_EQ(s.Hinges(), 2) << "unarmed: nothing";
  GameManager::instence->isBubble = true;
  s.g.Tap({e.x, e.y});
  EXPECT_EQ(s.Hinges(), 1);
  EXPECT_TRUE(s.g.Find("bubble(Clone)") || s.g.Find("bubble"));
}
