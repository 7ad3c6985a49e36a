/*
 * Runs animator state machines frame by frame and checks which state they are in, what their clips
 * write to objects and in which order their hooks run. Controllers come either from the "Chick"
 * fixture or from JSON written inside a test, and both kinds name the small helper components
 * registered here. Hooks append to one log shared by the whole process, so a test that reads it
 * clears it before its animator starts. Parameter changes take effect in a later frame, while a
 * direct play acts at once, and the frame counts in the tests depend on that difference.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/animator.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "support/harness.h"

using namespace nest;

namespace {

// Stands in for a renderer: an opacity and a picture that clips can key.
class TestGlow : public Component {
 public:
  // No data field is registered for this, so a value other than 1 can only have been written by a
  // clip.
  float alpha = 1;
  std::string sprite;
};

// The flag exists so that both registrations run during static initialisation, before a test
// parses a controller that names these properties. They are chained with &&, so the second is made
// only if the first returns true.
const bool g_glowProperties =
    AnimationProperties::RegisterFloat("TestGlow.alpha",
                                       [](GameObject& o, float a) {
                                         // A curve may point at an object without this component;
                                         // the write is then dropped.
                                         if (auto* g = o.GetComponent<TestGlow>()) g->alpha = a;
                                       }) &&
    AnimationProperties::RegisterString("TestGlow.sprite", [](GameObject& o, const std::string& s) {
      if (auto* g = o.GetComponent<TestGlow>()) g->sprite = s;
    });

// A function-local static is built on first use, so the log does not depend on initialisation
// order. It outlives each test, and entries stay until somebody clears them.
std::vector<std::string>& HookLog() {
  static std::vector<std::string> log;
  return log;
}

// Records its calls; `onExit` makes it act on its machine as game hooks do.
class RecordingHook : public StateMachineBehaviour {
 public:
  std::string label;
  // One of "destroy", "off", "walk" or "play:" followed by a state name; other text, the empty
  // default included, does nothing.
  std::string onExit;
  void OnStateEnter(Animator&) override { HookLog().push_back("enter:" + label); }
  // The entry is logged before the action, so whatever the action triggers appears after it: with
  // "play:C" the log reads exit:a, then enter:c.
  void OnStateExit(Animator& a) override {
    HookLog().push_back("exit:" + label);
    if (onExit == "destroy")
      DestroyImmediate(a.gameObject());
    else if (onExit == "off")
      a.SetEnabled(false);
    else if (onExit.rfind("play:", 0) == 0)
      a.Play(onExit.substr(5));
    else if (onExit == "walk")
      a.SetInteger("State", 1);
  }
};

// Serves two tests: as the target of clip events, and as a registered component that is not a
// state hook, which the parser has to refuse.
class Pinger : public Behaviour {
 public:
  int pings = 0;
  void Ping() { ++pings; }
};

int Count(const std::string& entry) { return int(std::count(HookLog().begin(), HookLog().end(), entry)); }

// NEST_TEST_DIR must be a string literal, since it is joined to the folder name at compile time.
test::GameOptions Fixture() {
  test::GameOptions o;
  o.assetRoot = NEST_TEST_DIR "/fixtures/anim";
  return o;
}

// Each test starts with one frame already run, so the entry state "Rest" is active and the log
// holds "enter:rest". Frame counts in the tests begin after that frame.
class Chick : public ::testing::Test {
 protected:
  test::Game g{Fixture()};
  GameObject* chick = nullptr;
  Animator* a = nullptr;
  void SetUp() override {
    // Cleared before the spawn, so that the entry hook of this run is kept and those of earlier
    // tests are not.
    HookLog().clear();
    chick = &g.Spawn("Chick");
    a = chick->GetComponent<Animator>();
    // A fatal failure during set-up makes the framework skip the test body, which is why the
    // bodies use the pointer unchecked.
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(a->controller);
    g.Frames(1);
  }
  // The path must exist under the chicken, because the result of the lookup is dereferenced
  // directly.
  Transform& At(const char* path) { return *chick->transform().Find(path); }
};

// Throws std::runtime_error for data the parser refuses; the rejection tests rely on that.
std::shared_ptr<AnimatorController> Inline(const char* text) {
  return AnimatorController::Parse(nlohmann::json::parse(text), "test");
}

}  // namespace

NEST_COMPONENT(TestGlow, Component) {}
// Only these two keys may stand beside "type" in a behaviour entry; a key such as "colour" is
// refused as an unknown field.
NEST_COMPONENT(RecordingHook, StateMachineBehaviour) {
  t.Field("label", &RecordingHook::label);
  t.Field("onExit", &RecordingHook::onExit);
}
// Clip events find the method by this text, not by its C++ name.
NEST_COMPONENT(Pinger, Behaviour) { t.Op("Ping", &Pinger::Ping); }

TEST_F(Chick, ParametersDriveTransitions) {
  EXPECT_EQ(a->GetCurrentStateName(), "Rest");
  EXPECT_EQ(HookLog(), std::vector<std::string>{"enter:rest"});
  EXPECT_FLOAT_EQ(a->GetFloat("Speed"), 1.5f);  // defaults from the data

  a->SetInteger("State", 1);
  EXPECT_TRUE(a->IsName("Rest"));  // decided at the animation stage
  g.Frames(1);
  EXPECT_TRUE(a->IsName("Walk"));
  EXPECT_EQ(a->GetInteger("State"), 1);
  a->SetInteger("State", 0);
  g.Frames(1);
  EXPECT_TRUE(a->IsName("Rest"));

  a->SetBool("Happy", true);
  EXPECT_TRUE(a->GetBool("Happy"));
  // Unknown names and wrong kinds are one warning each, never a crash.
  a->SetInteger("settle", 2);
  a->SetInteger("settle", 2);
  a->SetTrigger("State");
  EXPECT_EQ(Debug::Count("parameter \"settle\" does not exist"), 1);
  EXPECT_TRUE(Debug::Contains("parameter \"State\" is a Int, not a Trigger"));
  // The refused trigger call must not have altered the Int of the same name.
  EXPECT_EQ(a->GetInteger("State"), 0);
}

TEST_F(Chick, TriggerIsKeptUntilATransitionUsesItOnce) {
  a->SetTrigger("Feed");  // nothing tests it while "State" is 0
  g.Frames(3);
  EXPECT_TRUE(a->IsName("Rest"));
  // The trigger is not set again here: the one from three frames earlier is still pending and
  // completes the condition.
  a->SetInteger("State", 10);
  g.Frames(1);
  EXPECT_TRUE(a->IsName("Eat"));
  // "State" stays 10, but the trigger is used up: eating happens once.
  g.Step(1.5f);
  EXPECT_TRUE(a->IsName("Walk"));
  EXPECT_EQ(Count("enter:eat"), 1);

  // Set and withdrawn with no frame between, so no transition gets to see it even though "State"
  // is still 10.
  a->SetTrigger("Feed");
  a->ResetTrigger("Feed");
  g.Frames(2);
  EXPECT_TRUE(a->IsName("Walk"));
}

TEST_F(Chick, ExitTimeEndsAStateAfterItsLengthAndHooksRunExitThenEnter) {
  a->Play("Eat");  // at once, with its hooks
  EXPECT_TRUE(a->IsName("Eat"));
  EXPECT_EQ(HookLog(), (std::vector<std::string>{"enter:rest", "exit:rest", "enter:eat"}));
  // A frame is 1/60 s. Play entered the state at once, so the very next frame already adds time:
  // 29 frames make 0.483 s, and the 30th reaches 0.5 s.
  g.Frames(29);
  EXPECT_TRUE(a->IsName("Eat"));
  g.Frames(1);  // 0.5 s in: the clip's end
  EXPECT_TRUE(a->IsName("Walk"));
  // "Walk" has no recording hook, so leaving "Eat" is the last entry although another state has
  // been entered.
  EXPECT_EQ(HookLog().back(), "exit:eat");
}

TEST_F(Chick, KeyFramesApplyOnChildPathsAndLoop) {
  a->SetInteger("State", 1);
  g.Frames(1);  // enters "Walk": time 0
  Transform& wing = At("Body/Wing");
  EXPECT_NEAR(wing.localEulerAngles().z, 0, 1e-3f);
  EXPECT_FALSE(At("Body/Dust").gameObject().activeSelf());
  EXPECT_EQ(wing.gameObject().GetComponent<TestGlow>()->sprite, "wing1");

  g.Frames(6);  // 0.1 s
  // The angles checked here and below fit a straight line of 160 degrees a second: 0.1 s gives 16
  // and 0.25 s gives 40.
  EXPECT_NEAR(wing.localEulerAngles().z, 16, 1e-2f);
  EXPECT_NEAR(wing.localPosition.x, 0.2f, 1e-4f);
  EXPECT_NEAR(wing.localPosition.y, 0.4f, 1e-4f);
  EXPECT_NEAR(At("Body").gameObject().GetComponent<TestGlow>()->alpha, 0.8f, 1e-4f);
  // On/off and text keys are not blended. They hold the earlier key's value until the next key's
  // time, so nothing has changed yet at 0.1 s.
  EXPECT_FALSE(At("Body/Dust").gameObject().activeSelf());
  EXPECT_EQ(wing.gameObject().GetComponent<TestGlow>()->sprite, "wing1");

  g.Frames(9);  // 0.25 s: the stepped keys switch
  EXPECT_NEAR(wing.localEulerAngles().z, 40, 1e-2f);
  EXPECT_TRUE(At("Body/Dust").gameObject().activeSelf());
  EXPECT_EQ(wing.gameObject().GetComponent<TestGlow>()->sprite, "wing2");

  // 6 + 9 + 21 = 36 frames since entry, or 0.6 s; less one pass of 0.5 s, the values must equal
  // those seen at 0.1 s.
  g.Frames(21);  // 0.6 s: the second loop, 0.1 s in
  EXPECT_NEAR(wing.localEulerAngles().z, 16, 1e-2f);
  EXPECT_FALSE(At("Body/Dust").gameObject().activeSelf());
  // The chicken's own transform is not keyed and stays put.
  EXPECT_EQ(chick->transform().localPosition, Vector3(0, 0, 0));
}

TEST_F(Chick, SwitchingOffAndOnStartsAgainAtTheEntryState) {
  a->SetInteger("State", 1);
  g.Frames(1);
  ASSERT_TRUE(a->IsName("Walk"));
  a->SetEnabled(false);
  a->Play("Eat");             // ignored while off
  a->SetInteger("State", 0);  // kept for when it is on again
  g.Frames(5);
  a->SetEnabled(true);
  // No frame has run since switching on, so the entry state is entered within the call itself.
  EXPECT_TRUE(a->IsName("Rest"));
  g.Frames(2);
  EXPECT_TRUE(a->IsName("Rest"));
  // Once during set-up and once on switching on again.
  EXPECT_EQ(Count("enter:rest"), 2);
  EXPECT_EQ(Count("enter:eat"), 0);

  // The same through the object, with "State" 1 kept: entry first, then on to walking.
  chick->SetActive(false);
  a->SetInteger("State", 1);
  g.Frames(2);
  chick->SetActive(true);
  // One frame is enough: the entry state is entered first, and the kept parameter then moves the
  // machine on in the same frame.
  g.Frames(1);
  EXPECT_EQ(Count("enter:rest"), 3);
  EXPECT_TRUE(a->IsName("Walk"));
}

// The expected log needs a hook's own parameter change to count: "wake2" sets "State" to 1 on its
// exit, and only that lets "Idle" move on to "Gone".
TEST(Animator, HooksRunInDataOrderAndMayDriveTheMachine) {
  test::Game g(Fixture());
  HookLog().clear();
  GameObject& o = GameObject::Create("loading");
  auto& a = o.AddComponent<Animator>();
  a.SetController(Inline(R"({
    "parameters": [{"name": "Wait", "type": "Int"}, {"name": "WakeUp", "type": "Trigger"},
                   {"name": "State", "type": "Int"}],
    "states": [
      {"name": "Count", "behaviours": [{"type": "RecordingHook", "label": "count"}],
       "transitions": [{"to": "WakeUp", "conditions": [{"param": "Wait", "value": 1}, {"param": "WakeUp"}]}]},
      {"name": "WakeUp", "length": 1,
       "behaviours": [{"type": "RecordingHook", "label": "wake1"},
                      {"type": "RecordingHook", "label": "wake2", "onExit": "walk"}],
       "transitions": [{"to": "Idle", "exitTime": 1}]},
      {"name": "Idle", "behaviours": [{"type": "RecordingHook", "label": "idle"}],
       "transitions": [{"to": "Gone", "conditions": [{"param": "State", "value": 1}]}]},
      {"name": "Gone", "behaviours": [{"type": "RecordingHook", "label": "gone"}]}
    ]})"));
  g.Frames(1);
  a.SetTrigger("WakeUp");  // without "Wait" = 1 nothing happens yet
  g.Frames(2);
  EXPECT_TRUE(a.IsName("Count"));
  a.SetInteger("Wait", 1);
  g.Frames(1);
  EXPECT_TRUE(a.IsName("WakeUp"));
  g.Step(1);
  // Gives the machine another frame in which "Idle" can see the changed parameter and leave.
  g.Frames(1);
  // Exit hooks run in the same order as enter hooks, "wake1" before "wake2", not reversed.
  EXPECT_EQ(HookLog(), (std::vector<std::string>{"enter:count", "exit:count", "enter:wake1", "enter:wake2",
                                                 "exit:wake1", "exit:wake2", "enter:idle", "exit:idle", "enter:gone"}));
}

// A controller swapped for another (which may well land at the first one's
// address once that is freed) brings its own parameters, defaults and hooks.
TEST(Animator, ASwappedControllerBringsItsOwnParametersAndHooks) {
  test::Game g(Fixture());
  HookLog().clear();
  GameObject& o = GameObject::Create("swap");
  auto& a = o.AddComponent<Animator>();
  a.SetController(Inline(R"({"parameters": [{"name": "A", "type": "Int", "default": 1}],
    "states": [{"name": "One", "behaviours": [{"type": "RecordingHook", "label": "one"}]}]})"));
  g.Frames(1);
  EXPECT_EQ(a.GetInteger("A"), 1);
  // Removing the controller is allowed and lets go of the first one before its successor is
  // parsed.
  a.SetController(nullptr);
  a.SetController(Inline(R"({"parameters": [{"name": "A", "type": "Int", "default": 2},
                                            {"name": "B", "type": "Int", "default": 3}],
    "states": [{"name": "Two", "behaviours": [{"type": "RecordingHook", "label": "two"}]}]})"));
  g.Frames(1);
  // Both controllers declare "A" with different defaults, so a value left over from the first
  // would show as 1.
  EXPECT_EQ(a.GetInteger("A"), 2);
  EXPECT_EQ(a.GetInteger("B"), 3);
  // There is no "exit:one": replacing a controller does not run the exit hooks of the state it was
  // in.
  EXPECT_EQ(HookLog(), (std::vector<std::string>{"enter:one", "enter:two"}));
}

struct ExitCase {
  const char* name;
  const char* onExit;
  std::vector<std::string> log;
  const char* endState;  // "" when the object is gone
};

class HookActs : public ::testing::TestWithParam<ExitCase> {};

// The trigger starts a move from A to B, and A's exit hook interferes halfway. The machine has to
// notice that and drop the move, so "enter:b" may appear only when the hook does nothing.
TEST_P(HookActs, AStateChangeMadeByAHookWins) {
  test::Game g(Fixture());
  HookLog().clear();
  GameObject& o = GameObject::Create("machine");
  // Tells afterwards whether the object still exists; in the destroying case the animator
  // reference below must not be used any more.
  Ref<GameObject> alive(o);
  auto& a = o.AddComponent<Animator>();
  // The action is pasted into the JSON unescaped, so it must contain no quotes or backslashes.
  std::string text = R"({"parameters": [{"name": "Go", "type": "Trigger"}], "states": [
      {"name": "A", "behaviours": [{"type": "RecordingHook", "label": "a", "onExit": ")" +
                     std::string(GetParam().onExit) + R"("}],
       "transitions": [{"to": "B", "conditions": [{"param": "Go"}]}]},
      {"name": "B", "behaviours": [{"type": "RecordingHook", "label": "b"}]},
      {"name": "C", "behaviours": [{"type": "RecordingHook", "label": "c"}]}]})";
  a.SetController(AnimatorController::Parse(nlohmann::json::parse(text), "test"));
  g.Frames(1);
  a.SetTrigger("Go");
  g.Frames(3);
  EXPECT_EQ(HookLog(), GetParam().log);
  if (*GetParam().endState) {
    EXPECT_EQ(a.GetCurrentStateName(), GetParam().endState);
  } else {
    EXPECT_FALSE(alive);
  }
}

// In "PlaysAnother" the exit is logged once although Play is called from inside it, so the hook is
// not re-entered. In "SwitchesOff" the machine still reports A, because B was never entered.
INSTANTIATE_TEST_SUITE_P(Exits, HookActs,
                         ::testing::Values(ExitCase{"Nothing", "", {"enter:a", "exit:a", "enter:b"}, "B"},
                                           ExitCase{"PlaysAnother", "play:C", {"enter:a", "exit:a", "enter:c"}, "C"},
                                           ExitCase{"SwitchesOff", "off", {"enter:a", "exit:a"}, "A"},
                                           ExitCase{"DestroysItsObject", "destroy", {"enter:a", "exit:a"}, ""}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Animator, ClipEventsCallOperationsOnTheObject) {
  test::Game g(Fixture());
  GameObject& o = GameObject::Create("egg");
  auto& pinger = o.AddComponent<Pinger>();
  auto& a = o.AddComponent<Animator>();
  a.SetController(Inline(R"({"states": [{"name": "Bob", "clip": {"length": 0.5, "loop": true,
      "events": [{"time": 0.25, "op": "Ping"}, {"time": 0.3, "op": "NoSuchOp"}]}}]})"));
  g.Frames(1);
  g.Step(1);
  EXPECT_EQ(pinger.pings, 2);  // at 0.25 and 0.75
  // The loop passes this event twice, at 0.3 and 0.8 s, but the warning is given once.
  EXPECT_EQ(Debug::Count("no component has the operation \"NoSuchOp\""), 1);
}

struct BadCase {
  const char* name;
  const char* json;
  const char* message;
};

class BadController : public ::testing::TestWithParam<BadCase> {};

// Only std::runtime_error counts as a rejection. Text that is not JSON at all throws the JSON
// library's own exception type, which would escape and fail the test.
TEST_P(BadController, IsRejectedWithItsPlace) {
  test::Game g(Fixture());
  try {
    Inline(GetParam().json);
    // FAIL returns from the test by default instead of throwing, so the handler below does not
    // swallow it.
    FAIL() << "accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
  }
}

// Messages are compared as substrings, and several include the path to the faulty entry. Cases
// about conditions let the state lead to itself, so that the target is valid and the parameter is
// what gets refused.
INSTANTIATE_TEST_SUITE_P(
    Data, BadController,
    ::testing::Values(
        BadCase{"NoStates", R"({"states": []})", "\"states\" must be a list of at least one state"},
        BadCase{"UnknownKey", R"({"states": [{"name": "A", "loop": true}]})", "states[0]: unknown key \"loop\""},
        BadCase{"DuplicateState", R"({"states": [{"name": "A"}, {"name": "A"}]})", "listed twice"},
        BadCase{"UnknownTarget", R"({"states": [{"name": "A", "transitions": [{"to": "B"}]}]})",
                "states[0] (A).transitions[0]: no state \"B\""},
        BadCase{"UnknownParameter",
                R"({"states": [{"name": "A", "transitions": [{"to": "A", "conditions": [{"param": "X"}]}]}]})",
                "no parameter \"X\""},
        BadCase{"ModeDoesNotFit", R"({"parameters": [{"name": "S", "type": "Int"}],
                "states": [{"name": "A", "transitions": [{"to": "A", "conditions": [{"param": "S", "mode": "If"}]}]}]})",
                "mode If does not fit the Int parameter \"S\""},
        BadCase{"UnknownProperty", R"({"states": [{"name": "A", "clip": {"curves": [
                {"property": "colour", "keys": [[0, 1]]}]}}]})",
                "unknown property \"colour\""},
        BadCase{"WrongValueKind", R"({"states": [{"name": "A", "clip": {"curves": [
                {"property": "localPosition", "keys": [[0, 1]]}]}}]})",
                "keys[0]: expected [x, y] or [x, y, z]"},
        BadCase{"KeysOutOfOrder", R"({"states": [{"name": "A", "clip": {"curves": [
                {"property": "active", "keys": [[0.5, true], [0.2, false]]}]}}]})",
                "keys must be in time order"},
        BadCase{"UnknownHook", R"({"states": [{"name": "A", "behaviours": [{"type": "NoSuchHook"}]}]})",
                "unknown behaviour type \"NoSuchHook\""},
        BadCase{"NotAHook", R"({"states": [{"name": "A", "behaviours": [{"type": "Pinger"}]}]})",
                "\"Pinger\" is not a StateMachineBehaviour"},
        BadCase{"UnknownHookField",
                R"({"states": [{"name": "A", "behaviours": [{"type": "RecordingHook", "colour": 1}]}]})",
                "unknown field \"colour\" of RecordingHook"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(AnimatorData, BrokenOrMissingControllerFileIsLoggedAndTheAnimatorStaysStill) {
  test::Game g(Fixture());
  GameObject& o = g.Spawn("BrokenChick");
  auto* a = o.GetComponent<Animator>();
  ASSERT_NE(a, nullptr);
  // Loading by file logs the parse error and leaves the controller empty, where parsing directly
  // would throw.
  EXPECT_FALSE(a->controller);
  EXPECT_TRUE(Debug::Contains("animations/Broken.json: states[0] (A).transitions[0]: no state \"Nowhere\""));
  g.Frames(3);
  a->SetInteger("State", 1);
  EXPECT_EQ(a->GetCurrentStateName(), "");

  // Both calls return nothing, but the missing name is logged only the first time.
  EXPECT_FALSE(AnimatorController::Load("Missing"));
  EXPECT_FALSE(AnimatorController::Load("Missing"));
  // A name that leads out of the animations folder loads nothing either.
  EXPECT_FALSE(AnimatorController::Load("../resources/Chick"));
  EXPECT_EQ(Debug::Count("animation controller \"Missing\""), 1);
}

// Uses the default options instead of the fixture folder. Since the parser refuses unknown hook
// types and properties, those the shipped controllers name must be registered in this test program
// too.
TEST(AnimatorData, EveryShippedControllerParses) {
  test::Game g;
  namespace fs = std::filesystem;
  std::string dir = Resources::AssetRoot() + "/animations";
  int n = 0;
  for (auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.path().extension() != ".json") continue;
    // Turns the file path into the name the loader expects, relative and without extension:
    // "birds/Hen.json" under the folder becomes "birds/Hen".
    std::string rel = fs::relative(e.path(), dir).replace_extension().string();
    EXPECT_TRUE(AnimatorController::Load(rel)) << rel;
    ++n;
  }
  // Without this, a folder holding no controllers would pass with nothing checked.
  EXPECT_GT(n, 0);
}
