/*
 * Drives coroutines, delayed calls and fixed updates through simulated frames and checks when
 * their steps ran. A Sequencer component writes a mark stamped with the frame number at the steps
 * it reaches; a test starts a sequence or a delayed call, advances the harness Game with Step
 * (seconds) or Frames, then reads the marks. The expected numbers rest on frames of 1/60 s, so 0.5
 * s is 30 frames. The raw pointer to the component is good only until the object or component is
 * destroyed.
 */
#include <gtest/gtest.h>

#include "platform/coroutine.h"
#include "platform/registry.h"
#include "platform/time.h"
#include "support/harness.h"
#include "support/probe.h"

using namespace nest;
using nest::test::Probe;

namespace {

// Records when its steps ran, in simulated time.
class Sequencer : public Behaviour {
 public:
  std::vector<std::string> marks;
  // The stamp is the frame count at the moment of the call, so "half" reached in frame 31 is
  // stored as "half@31".
  void Mark(const std::string& m) { marks.push_back(m + "@" + std::to_string(Time::frameCount)); }

  Coroutine Waits() {
    Mark("start");
    co_await WaitForSeconds(0.5f);
    Mark("half");
    co_await NextFrame();
    Mark("next");
    co_await WaitForEndOfFrame();
    Mark("eof");
  }
  Coroutine Child() {
    Mark("child-in");
    co_await WaitForSeconds(0.1f);
    Mark("child-out");
  }
  Coroutine Parent() {
    Mark("parent-in");
    co_await Child();
    Mark("parent-out");
  }
  // Has no exit of its own: it ticks until it is stopped by name or its object is deactivated or
  // destroyed.
  Coroutine Forever() {
    for (;;) {
      Mark("tick");
      co_await WaitForSeconds(0.1f);
    }
  }
  Coroutine Throws() {
    co_await NextFrame();
    Ref<GameObject> none;
    none->SetActive(false);  // dereferences an empty handle
    Mark("never");
  }
  void Fire() { Mark("fire"); }
};

// Invoke and InvokeRepeating find Fire by this string. A name not registered here, such as
// "NoSuchOperation", ends in a log message instead of a call.
NEST_COMPONENT(Sequencer, Behaviour) { t.Op("Fire", &Sequencer::Fire); }

// The "@" is part of the match, so counting "fire" would skip a mark like "fired@3".
int CountMarks(const Sequencer& s, const std::string& prefix) {
  int n = 0;
  for (auto& m : s.marks)
    if (m.rfind(prefix + "@", 0) == 0) ++n;
  return n;
}

}  // namespace

// gtest builds a new fixture for each test, so no marks or frame offsets carry over from one test
// to the next.
class Sched : public ::testing::Test {
 protected:
  test::Game g;
  Sequencer* seq = nullptr;
  void SetUp() override {
    GameObject& o = GameObject::Create("seq");
    seq = &o.AddComponent<Sequencer>();
    g.Frames(1);
  }
};

TEST_F(Sched, CoroutineWaitsForSecondsFramesAndEndOfFrame) {
  int f0 = Time::frameCount;
  seq->StartCoroutine(seq->Waits(), "Waits");
  ASSERT_EQ(seq->marks.size(), 1u);  // runs to its first wait at once
  // 0.45 s is 27 frames, three short of the 30 the wait needs, so the three frames below land
  // exactly on f0 + 30.
  g.Step(0.45f);
  EXPECT_EQ(seq->marks.size(), 1u);
  g.Frames(3);
  ASSERT_EQ(seq->marks.size(), 2u);
  EXPECT_EQ(seq->marks[1], "half@" + std::to_string(f0 + 30));
  g.Frames(1);
  ASSERT_GE(seq->marks.size(), 4u);
  EXPECT_EQ(seq->marks[2], "next@" + std::to_string(f0 + 31));
  EXPECT_EQ(seq->marks[3], "eof@" + std::to_string(f0 + 31));  // the same frame's end
  EXPECT_EQ(Scheduler::ActiveCoroutines(), 0);
}

TEST_F(Sched, NestedSequenceRunsToItsEndBeforeTheParentGoesOn) {
  seq->StartCoroutine(seq->Parent());
  EXPECT_EQ(seq->marks.size(), 2u);  // parent-in, child-in
  // 0.2 s outlasts the child's 0.1 s wait. The parent has no timed wait of its own, so both
  // closing marks appear within this step.
  g.Step(0.2f);
  ASSERT_EQ(seq->marks.size(), 4u);
  EXPECT_EQ(seq->marks[2].substr(0, 9), "child-out");
  EXPECT_EQ(seq->marks[3].substr(0, 10), "parent-out");
}

TEST_F(Sched, StopByNameDeactivationAndDestructionEndSequences) {
  seq->StartCoroutine(seq->Forever(), "Forever");
  seq->StartCoroutine(seq->Forever(), "Other");
  g.Step(0.25f);
  // Two sequences ticking at about 0, 0.1 and 0.2 s give 6 ticks. One alone adds about 3 in the
  // next 0.25 s; two would add about 6 again and fail the comparison.
  int ticks = CountMarks(*seq, "tick");
  seq->StopCoroutine("Forever");
  g.Step(0.25f);
  int after = CountMarks(*seq, "tick");
  EXPECT_LT(after - ticks, ticks);  // only "Other" ticks on
  // Deactivating the object ends every sequence of its components.
  seq->gameObject().SetActive(false);
  int frozen = CountMarks(*seq, "tick");
  g.Step(0.5f);
  EXPECT_EQ(CountMarks(*seq, "tick"), frozen);
  EXPECT_EQ(Scheduler::ActiveCoroutines(), 0);
  // A sequence cannot start on an inactive object.
  EXPECT_FALSE(seq->StartCoroutine(seq->Forever()));
  seq->gameObject().SetActive(true);
  seq->StartCoroutine(seq->Forever());
  Destroy(seq->gameObject());
  // Destroy takes effect at the end of the frame, so one frame has to pass before the count can
  // drop to 0.
  g.Frames(1);
  EXPECT_EQ(Scheduler::ActiveCoroutines(), 0);
  g.Step(0.5f);  // nothing runs on the destroyed component
}

TEST_F(Sched, ErrorInsideSequenceIsLoggedAndEndsIt) {
  seq->StartCoroutine(seq->Throws(), "Throws");
  g.Frames(2);
  EXPECT_TRUE(g.LogContains("Coroutine \"Throws\": NullReferenceException"));
  EXPECT_EQ(CountMarks(*seq, "never"), 0);
  EXPECT_EQ(Scheduler::ActiveCoroutines(), 0);
}

TEST_F(Sched, InvokeByNameRepeatsCancelsAndRunsWhileInactive) {
  seq->Invoke("Fire", 0.5f);
  EXPECT_TRUE(seq->IsInvoking("Fire"));
  g.Step(0.4f);
  EXPECT_EQ(CountMarks(*seq, "fire"), 0);
  seq->gameObject().SetActive(false);  // delayed calls keep running while inactive
  g.Step(0.2f);
  EXPECT_EQ(CountMarks(*seq, "fire"), 1);
  EXPECT_FALSE(seq->IsInvoking("Fire"));

  // Due at once, then at 0.25, 0.5, 0.75 and 1.0 s.
  seq->InvokeRepeating("Fire", 0, 0.25f);
  g.Step(1.0f);
  EXPECT_EQ(CountMarks(*seq, "fire"), 1 + 5);
  seq->CancelInvoke("Fire");
  g.Step(1.0f);
  EXPECT_EQ(CountMarks(*seq, "fire"), 6);

  seq->Invoke("NoSuchOperation", 0);
  g.Frames(1);
  EXPECT_TRUE(g.LogContains("Trying to Invoke method: Sequencer.NoSuchOperation couldn't be called."));
}

TEST_F(Sched, DestroyedComponentsDelayedCallsNeverRun) {
  seq->Invoke("Fire", 0.1f);
  seq->InvokeRepeating("Fire", 0.1f, 0.1f);
  Ref<Sequencer> ref(seq);
  Destroy(*seq);
  // One frame is shorter than the 0.1 s delay, so neither call comes due before the component is
  // gone.
  g.Frames(1);
  EXPECT_FALSE(ref);
  EXPECT_EQ(Scheduler::PendingInvokes(), 0);
  g.Step(0.5f);  // would crash under the sanitizer if a call touched the freed component
}

TEST_F(Sched, FixedUpdateRunsFiftyTimesASecond) {
  GameObject& o = GameObject::Create("p");
  auto& p = o.AddComponent<Probe>();
  g.Frames(1);
  // Only the difference is checked, which leaves out fixed updates from the frame before. 1 s /
  // 0.02 s gives 50, although 60 frames pass.
  int before = p.fixedUpdates;
  g.Step(1.0f);
  EXPECT_EQ(p.fixedUpdates - before, 50);
  EXPECT_NEAR(Time::fixedDeltaTime, 0.02f, 1e-7);
}
