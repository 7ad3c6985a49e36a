/*
 * Runs the timed sequences and delayed calls of behaviours from one per-run state. StartCoroutine
 * and Invoke add entries; Scheduler::RunDue fires the calls that are due and then resumes
 * sequences, and RunEndOfFrame resumes those waiting for the end of the frame. Stopping or
 * cancelling marks an entry and leaves it in its list, so a callback may do either while that list
 * is being walked. The passes erase marked entries when they finish.
 */
#include "platform/coroutine.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/boot_state.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/time.h"

namespace nest {

namespace {

// Entries are allocated one by one, so a reference to one stays good when a sequence starts
// another and the list grows. While running is set, the frames on the stack are executing and must
// not be destroyed.
struct CoEntry {
  long long id;
  const Behaviour* owner;
  Ref<Behaviour> ownerRef;
  std::string name;
  std::vector<Coroutine::Handle> stack;  // innermost last
  bool running = false;
  bool cancelled = false;
  bool startedThisFrame = false;
  int resumeFrame = -1;  // a sequence waiting a frame resumes only in a later frame
};

struct InvokeEntry {
  long long id;
  const Behaviour* owner;
  Ref<Behaviour> ownerRef;
  std::string name;
  double due;
  float rate;  // < 0: once
  std::function<void()> fn;
  bool cancelled = false;
};

struct State {
  std::vector<std::unique_ptr<CoEntry>> cos;
  std::vector<std::unique_ptr<InvokeEntry>> invokes;
  long long nextId = 1;
};
State& S() { return BootState<State>(); }

// Innermost first, because a nested sequence may hold references into its parent's frame.
void DestroyStack(CoEntry& e) {
  for (auto it = e.stack.rbegin(); it != e.stack.rend(); ++it) it->destroy();
  e.stack.clear();
}

// Runs the entry until it waits or ends. Returns false when it has ended.
bool Step(CoEntry& e) {
  e.running = true;
  while (!e.stack.empty() && !e.cancelled) {
    Coroutine::Handle h = e.stack.back();
    // Cleared so that the wait read after the resume is one set by this resume, not the previous
    // one.
    h.promise().wait = Coroutine::WaitKind::None;
    h.resume();
    // The sequence may have stopped itself. StopCoroutine then only marks the entry, and the
    // frames are destroyed below, once control is out of them.
    if (e.cancelled) break;
    if (h.promise().error) {
      try {
        std::rethrow_exception(h.promise().error);
      } catch (const std::exception& ex) {
        Debug::LogError(std::string("Coroutine") + (e.name.empty() ? "" : " \"" + e.name + "\"") + ": " + ex.what());
      } catch (...) {
        Debug::LogError("Coroutine failed");
      }
      // An error in a nested sequence ends the whole stack; the parent is neither resumed nor
      // told.
      e.cancelled = true;
      break;
    }
    if (h.done()) {
      h.destroy();
      e.stack.pop_back();
      continue;  // the parent goes on at once
    }
    if (h.promise().wait == Coroutine::WaitKind::Child) {
      e.stack.push_back(std::exchange(h.promise().child, {}));
      continue;  // a nested sequence runs up to its first wait now
    }
    // A wait begun in frame 10 resumes in frame 11, even if RunDue comes later in frame 10.
    if (h.promise().wait == Coroutine::WaitKind::NextFrame) e.resumeFrame = Time::frameCount + 1;
    break;
  }
  e.running = false;
  if (e.cancelled || e.stack.empty()) {
    DestroyStack(e);
    return false;
  }
  return true;
}

bool Due(const CoEntry& e, bool endOfFrame) {
  if (e.stack.empty()) return false;
  auto& p = e.stack.back().promise();
  switch (p.wait) {
    case Coroutine::WaitKind::EndOfFrame:
      return endOfFrame;
    case Coroutine::WaitKind::Seconds:
      // The small tolerance absorbs rounding in summed frame times. A sequence started earlier in
      // this frame is held back, so even a wait of 0 seconds does not end in the pass of the same
      // frame.
      return !endOfFrame && Time::timeAsDouble + 1e-9 >= p.until && !e.startedThisFrame;
    case Coroutine::WaitKind::NextFrame:
      return !endOfFrame && Time::frameCount >= e.resumeFrame;
    case Coroutine::WaitKind::Until:
      return !endOfFrame && p.predicate && p.predicate();
    default:
      return !endOfFrame;
  }
}

void RunCos(bool endOfFrame) {
  auto& s = S();
  // Sequences started during the pass lie beyond n and are left for a later one; StartCoroutine
  // has already run them to their first wait.
  size_t n = s.cos.size();
  for (size_t i = 0; i < n && i < s.cos.size(); ++i) {
    CoEntry& e = *s.cos[i];
    if (e.cancelled) continue;
    if (!e.ownerRef) {
      e.cancelled = true;
      continue;
    }
    if (!Due(e, endOfFrame)) continue;
    if (!Step(e)) e.cancelled = true;
  }
  for (auto& e : s.cos) e->startedThisFrame = false;
  std::erase_if(s.cos, [](auto& e) {
    if (e->cancelled && !e->running) {
      DestroyStack(*e);
      return true;
    }
    return false;
  });
}

}  // namespace

void WaitForSeconds::await_suspend(Coroutine::Handle h) const noexcept {
  h.promise().wait = Coroutine::WaitKind::Seconds;
  h.promise().until = Time::timeAsDouble + seconds;
}

// Entries are matched by the owner's address, so they must be cancelled before another behaviour
// can be created at the same address.
Behaviour::~Behaviour() {
  Scheduler::StopAllOf(this);
  Scheduler::CancelAllOf(this);
}

// A refused sequence gives id 0, and its frame is destroyed with co. An id other than 0 does not
// mean that the sequence is still waiting: it may have run to its end inside this call.
CoroutineId Behaviour::StartCoroutine(Coroutine co, const std::string& name) {
  if (!co) return {};
  if (!gameObject().activeInHierarchy() || !gameObject().scene()) {
    Debug::LogError("Coroutine couldn't be started because the the game object '" + gameObject().name +
                    "' is inactive!");
    return {};
  }
  auto& s = S();
  auto e = std::make_unique<CoEntry>();
  e->id = s.nextId++;
  e->owner = this;
  e->ownerRef = Ref<Behaviour>(this);
  e->name = name;
  e->stack.push_back(co.release());
  e->startedThisFrame = true;
  CoEntry* raw = e.get();
  s.cos.push_back(std::move(e));
  CoroutineId id{raw->id};
  if (!Step(*raw)) raw->cancelled = true;
  return id;
}

void Behaviour::StopCoroutine(const std::string& name) {
  for (auto& e : S().cos)
    if (e->owner == this && e->name == name) {
      e->cancelled = true;
      if (!e->running) DestroyStack(*e);
    }
}
void Behaviour::StopCoroutine(CoroutineId id) {
  for (auto& e : S().cos)
    if (e->owner == this && e->id == id.id) {
      e->cancelled = true;
      if (!e->running) DestroyStack(*e);
    }
}

void Behaviour::Invoke(const std::string& op, float delay) {
  // The call holds a Ref instead of this, and op is looked up only when the call falls due, so an
  // unknown name is reported then and not here.
  Ref<Behaviour> self(this);
  Invoke(op, delay, [self, op] {
    if (auto* b = self.get())
      if (!b->CallOperation(op))
        Debug::LogError("Trying to Invoke method: " + b->TypeName() + "." + op + " couldn't be called.");
  });
}
void Behaviour::InvokeRepeating(const std::string& op, float delay, float rate) {
  Ref<Behaviour> self(this);
  InvokeRepeating(op, delay, rate, [self, op] {
    if (auto* b = self.get())
      if (!b->CallOperation(op))
        Debug::LogError("Trying to Invoke method: " + b->TypeName() + "." + op + " couldn't be called.");
  });
}
void Behaviour::Invoke(const std::string& name, float delay, std::function<void()> fn) {
  auto& s = S();
  auto e = std::make_unique<InvokeEntry>();
  e->id = s.nextId++;
  e->owner = this;
  e->ownerRef = Ref<Behaviour>(this);
  e->name = name;
  // A negative delay counts as 0. Even then the call waits for a RunDue pass and does not run
  // here.
  e->due = Time::timeAsDouble + std::max(0.f, delay);
  e->rate = -1;
  e->fn = std::move(fn);
  s.invokes.push_back(std::move(e));
}
void Behaviour::InvokeRepeating(const std::string& name, float delay, float rate, std::function<void()> fn) {
  Invoke(name, delay, std::move(fn));
  // A rate of zero or less would run every frame forever; keep it to a frame.
  S().invokes.back()->rate = std::max(rate, 1e-4f);
}
void Behaviour::CancelInvoke() { Scheduler::CancelAllOf(this); }
void Behaviour::CancelInvoke(const std::string& name) {
  for (auto& e : S().invokes)
    if (e->owner == this && e->name == name) e->cancelled = true;
}
bool Behaviour::IsInvoking(const std::string& name) const {
  for (auto& e : S().invokes)
    if (e->owner == this && e->name == name && !e->cancelled) return true;
  return false;
}
bool Behaviour::IsInvoking() const {
  for (auto& e : S().invokes)
    if (e->owner == this && !e->cancelled) return true;
  return false;
}

// True means that the operation was found, not that it succeeded.
bool Behaviour::CallOperation(const std::string& op) {
  const TypeInfo* t = typeInfo();
  if (!t) return false;
  auto* fn = t->FindOp(op);
  if (!fn) return false;
  Engine::SafeCall(op.c_str(), [&] { (*fn)(*this, nlohmann::json()); });
  return true;
}

void Scheduler::RunDue() {
  auto& s = S();
  // Delayed calls first, in the order they fall due.
  std::vector<InvokeEntry*> due;
  // Collected before any call runs, so calls added by a callback wait for the next pass.
  for (auto& e : s.invokes)
    if (!e->cancelled && e->ownerRef && Time::timeAsDouble + 1e-9 >= e->due) due.push_back(e.get());
  std::stable_sort(due.begin(), due.end(), [](auto* a, auto* b) { return a->due < b->due; });
  for (InvokeEntry* e : due) {
    if (e->cancelled || !e->ownerRef) continue;
    // A single call is marked before it runs, so it may Invoke its own name again. A repeating one
    // advances from its due time, not from now: due at 1.0 with rate 0.5 and run at 1.02, it is
    // next due at 1.5.
    if (e->rate < 0)
      e->cancelled = true;
    else
      e->due += e->rate;
    auto fn = e->fn;  // the call may cancel or add entries
    Engine::SafeCall(e->name.c_str(), fn);
  }
  std::erase_if(s.invokes, [](auto& e) { return e->cancelled || !e->ownerRef; });
  RunCos(false);
}

void Scheduler::RunEndOfFrame() { RunCos(true); }

void Scheduler::StopAllOf(const Behaviour* owner) {
  for (auto& e : S().cos)
    if (e->owner == owner) {
      e->cancelled = true;
      if (!e->running) DestroyStack(*e);
    }
}
void Scheduler::CancelAllOf(const Behaviour* owner) {
  for (auto& e : S().invokes)
    if (e->owner == owner) e->cancelled = true;
}
int Scheduler::ActiveCoroutines() {
  int n = 0;
  for (auto& e : S().cos)
    if (!e->cancelled) ++n;
  return n;
}
int Scheduler::PendingInvokes() {
  int n = 0;
  for (auto& e : S().invokes)
    if (!e->cancelled) ++n;
  return n;
}
void Scheduler::Reset() {
  // nextId is left as it is, so entries added after this call do not reuse earlier ids.
  auto& s = S();
  for (auto& e : s.cos) DestroyStack(*e);
  s.cos.clear();
  s.invokes.clear();
}

}  // namespace nest
