/*
 * Runs small scenes through the engine and checks when objects and components are woken, started,
 * updated, disabled and destroyed. Probe components write each callback they get into one shared
 * event log, which the tests read back by tag. Much depends on what happens at once and what waits
 * for a frame, so the checks stand on both sides of the calls that advance time. Ref handles show
 * whether an object is still alive without touching it.
 */
#include <gtest/gtest.h>

#include "platform/log.h"
#include "platform/scene.h"
#include "support/harness.h"
#include "support/probe.h"

using namespace nest;
using nest::test::Probe;

namespace {
test::GameOptions Fixture() { return test::EngineFixture(); }
}  // namespace

class Lifecycle : public ::testing::Test {
 protected:
  // The log is static and outlives each Game; without clearing it, events of an earlier test would
  // spoil the exact lists compared below.
  void SetUp() override { Probe::Events().clear(); }
};

TEST_F(Lifecycle, SceneLoadCallsAwakeEnableThenStartBeforeFirstUpdate) {
  test::Game g(Fixture());
  g.LoadScene("A");
  EXPECT_EQ(SceneManager::GetActiveScene().name, "A");
  EXPECT_EQ(SceneManager::GetActiveScene().buildIndex, 1);
  // Awake/OnEnable happen at activation; Start waits for the next frame.
  EXPECT_EQ(Probe::EventsOf("root"), (std::vector<std::string>{"Awake", "OnEnable"}));
  g.Frames(1);
  // Start and the first Update share one frame, in that order.
  EXPECT_EQ(Probe::EventsOf("root"), (std::vector<std::string>{"Awake", "OnEnable", "Start", "Update"}));
  // An inactive object gets nothing until it is activated.
  EXPECT_TRUE(Probe::EventsOf("sleeper").empty());
  GameObject* sleeper = g.Find("Root/Sleeper");
  ASSERT_NE(sleeper, nullptr);
  sleeper->SetActive(true);
  // Checked before the next frame: activation itself runs both callbacks.
  EXPECT_EQ(Probe::EventsOf("sleeper"), (std::vector<std::string>{"Awake", "OnEnable"}));
  g.Frames(1);
  EXPECT_EQ(Probe::EventsOf("sleeper").back(), "Update");
}

TEST_F(Lifecycle, DeactivatingAParentDisablesChildrenAndStopsUpdates) {
  test::Game g(Fixture());
  g.LoadScene("A");
  g.Frames(2);
  auto* child = g.Find("Root/Child")->GetComponent<Probe>();
  int before = child->updates;
  g.Find("Root")->SetActive(false);
  // No frame has run since SetActive, so the child is told within the call.
  EXPECT_EQ(Probe::EventsOf("child").back(), "OnDisable");
  EXPECT_FALSE(child->gameObject().activeInHierarchy());
  // The child's own flag is untouched by its parent, which is why switching the parent on again is
  // enough to bring it back.
  EXPECT_TRUE(child->gameObject().activeSelf());
  g.Frames(3);
  EXPECT_EQ(child->updates, before);
  g.Find("Root")->SetActive(true);
  EXPECT_EQ(Probe::EventsOf("child").back(), "OnEnable");
  // Awake and Start are not repeated.
  auto ev = Probe::EventsOf("child");
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "Awake"), 1);
  g.Frames(1);
  EXPECT_GT(child->updates, before);
  ev = Probe::EventsOf("child");
  EXPECT_EQ(std::count(ev.begin(), ev.end(), "Start"), 1);
}

TEST_F(Lifecycle, DisabledComponentGetsNoUpdateButKeepsItsObjectActive) {
  test::Game g(Fixture());
  g.LoadScene("A");
  g.Frames(1);
  auto* root = g.Find("Root")->GetComponent<Probe>();
  root->SetEnabled(false);
  int n = root->updates;
  g.Frames(5);
  EXPECT_EQ(root->updates, n);
  EXPECT_EQ(Probe::EventsOf("root").back(), "OnDisable");
  root->SetEnabled(true);
  g.Frames(1);
  // Exactly one more: the five frames spent disabled are not made up for.
  EXPECT_EQ(root->updates, n + 1);
}

TEST_F(Lifecycle, RefSurvivesUntilEndOfFrameDestroyThenTestsFalse) {
  test::Game g(Fixture());
  g.LoadScene("A");
  g.Frames(1);
  Ref<GameObject> child(g.Find("Root/Child"));
  // Taken before the destroy, to show that handles to a component die along with those to its
  // object.
  Ref<Probe> probe(child->GetComponent<Probe>());
  Destroy(*child);
  // Until the end of the frame the object works as before.
  EXPECT_TRUE(child);
  EXPECT_TRUE(probe);
  g.Frames(1);
  EXPECT_FALSE(child);
  EXPECT_FALSE(probe);
  EXPECT_EQ(Probe::EventsOf("child").back(), "OnDestroy");
  EXPECT_EQ(g.Find("Root/Child"), nullptr);
  // A dead handle throws rather than touching freed memory; the engine logs it.
  EXPECT_THROW(probe->Ping(), NullReferenceError);
}

TEST_F(Lifecycle, DelayedDestroyAndDestroyImmediate) {
  test::Game g(Fixture());
  g.LoadScene("A");
  Ref<GameObject> root(g.Find("Root"));
  Ref<GameObject> child(g.Find("Root/Child"));
  // Due at 0.5 s: the object is still there after 0.4 s and gone after 0.4 + 0.2 = 0.6 s.
  Destroy(*root, 0.5f);
  g.Step(0.4f);
  EXPECT_TRUE(root);
  g.Step(0.2f);
  EXPECT_FALSE(root);
  EXPECT_FALSE(child);  // children go with their parent

  Ref<GameObject> box(g.Find("BoxInScene"));
  ASSERT_TRUE(box);
  DestroyImmediate(*box);
  // No frame runs in between, unlike with Destroy.
  EXPECT_FALSE(box);
}

TEST_F(Lifecycle, SceneUnloadKillsRefsAndDontDestroyOnLoadSurvives) {
  test::Game g(Fixture());
  g.LoadScene("A");
  Ref<GameObject> child(g.Find("Root/Child"));
  Ref<GameObject> keeper(g.Find("BoxInScene"));
  // Has to come before the load of B, which takes the rest of scene A with it.
  DontDestroyOnLoad(*keeper);
  Ref<Scene> sceneA(&SceneManager::GetActiveScene());
  g.LoadScene("B");
  EXPECT_FALSE(child);
  EXPECT_FALSE(sceneA);
  EXPECT_TRUE(keeper);
  EXPECT_EQ(SceneManager::GetActiveScene().name, "B");
  EXPECT_NE(g.Find("InB"), nullptr);
  // The survivor has moved into a scene of its own, so it belongs to neither A nor B.
  EXPECT_EQ(keeper->scene()->name, "DontDestroyOnLoad");
  // Survivors are still found by name.
  EXPECT_EQ(GameObject::Find("BoxInScene"), keeper.get());
}

TEST_F(Lifecycle, AsyncLoadHoldsActivationUntilAllowed) {
  test::Game g(Fixture());
  g.LoadScene("A");
  auto op = SceneManager::LoadSceneAsync("B");
  ASSERT_TRUE(op);
  // Set before any frame runs, so the load cannot activate first.
  op->allowSceneActivation = false;
  g.Frames(10);
  EXPECT_FALSE(op->isDone);
  // A held load waits at 0.9; the remainder is the activation, which takes one frame once allowed.
  EXPECT_FLOAT_EQ(op->progress, 0.9f);
  EXPECT_EQ(SceneManager::GetActiveScene().name, "A");
  op->allowSceneActivation = true;
  g.Frames(1);
  EXPECT_TRUE(op->isDone);
  EXPECT_EQ(SceneManager::GetActiveScene().name, "B");
  EXPECT_EQ(SceneManager::GetActiveScene().buildIndex, 2);
}

TEST_F(Lifecycle, UnknownSceneIsLoggedAndNothingChanges) {
  test::Game g(Fixture());
  g.LoadScene("A");
  SceneManager::LoadScene("Nowhere");
  SceneManager::LoadScene(17);
  // Gives a queued scene change the chance to happen, so that the check below means something.
  g.Frames(1);
  EXPECT_EQ(SceneManager::GetActiveScene().name, "A");
  EXPECT_TRUE(g.LogContains("'Nowhere' couldn't be loaded"));
  EXPECT_TRUE(g.LogContains("build index 17"));
}

TEST_F(Lifecycle, TransformHierarchyAndSiblings) {
  test::Game g(Fixture());
  g.LoadScene("A");
  GameObject& a = GameObject::Create("a");
  GameObject& b = GameObject::Create("b", &a.transform());
  GameObject& c = GameObject::Create("c", &a.transform());
  a.transform().SetPosition({1, 2, 0});
  a.transform().SetEulerAngles({0, 0, 90});
  b.transform().localPosition = {1, 0, 0};
  // A turn of 90 degrees about z takes b's local (1, 0) to (0, 1); adding a's position (1, 2)
  // gives (1, 3).
  Vector3 wb = b.transform().position();
  EXPECT_NEAR(wb.x, 1, 1e-5);
  EXPECT_NEAR(wb.y, 3, 1e-5);
  EXPECT_EQ(c.transform().GetSiblingIndex(), 1);
  c.transform().SetAsFirstSibling();
  EXPECT_EQ(a.transform().GetChild(0).gameObject().name, "c");
  // Reparenting keeps the world pose.
  b.transform().SetParent(nullptr);
  // With no parent left, b's own position and rotation must take over what a contributed: y = 3
  // and 90 degrees.
  EXPECT_NEAR(b.transform().position().y, 3, 1e-5);
  EXPECT_NEAR(b.transform().eulerAngles().z, 90, 1e-3);
  EXPECT_EQ(a.transform().Find("c"), &c.transform());
  EXPECT_EQ(GameObject::Find("b"), &b);
  EXPECT_EQ(b.Path(), "b");
  // A path joins the names from the root down with slashes; b, now a root itself, has just its
  // name.
  EXPECT_EQ(c.Path(), "a/c");
}
