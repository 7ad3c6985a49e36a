// Timed sequences as C++20 coroutines, and delayed or repeating calls by
// name. Both belong to a Behaviour: coroutines end when it is destroyed or
// its object is deactivated; delayed calls keep running while the object is
// inactive and end only with the component.
#pragma once
#include <coroutine>
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "platform/object.h"

namespace nest {

class Coroutine {
 public:
  enum class WaitKind { None, Seconds, NextFrame, EndOfFrame, Child, Until };
  struct promise_type {
    WaitKind wait = WaitKind::None;
    double until = 0;
    std::coroutine_handle<promise_type> child;
    std::function<bool()> predicate;
    std::exception_ptr error;

    Coroutine get_return_object() { return Coroutine(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Coroutine() = default;
  explicit Coroutine(Handle h) : h_(h) {}
  Coroutine(Coroutine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Coroutine& operator=(Coroutine&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  Coroutine(const Coroutine&) = delete;
  ~Coroutine() {
    if (h_) h_.destroy();
  }
  Handle release() { return std::exchange(h_, {}); }
  explicit operator bool() const { return bool(h_); }

  // `co_await OtherSequence()` runs it to its end, then goes on.
  bool await_ready() const noexcept { return !h_; }
  void await_suspend(Handle parent) noexcept {
    parent.promise().wait = WaitKind::Child;
    parent.promise().child = std::exchange(h_, {});
  }
  void await_resume() const noexcept {}

 private:
  Handle h_;
};

struct WaitForSeconds {
  // Spelled out: clang 14 has no parenthesised aggregate initialisation.
  explicit WaitForSeconds(float s) : seconds(s) {}
  float seconds;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Coroutine::Handle h) const noexcept;
  void await_resume() const noexcept {}
};
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Coroutine::Handle h) const noexcept { h.promise().wait = Coroutine::WaitKind::NextFrame; }
  void await_resume() const noexcept {}
};
struct WaitForEndOfFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Coroutine::Handle h) const noexcept { h.promise().wait = Coroutine::WaitKind::EndOfFrame; }
  void await_resume() const noexcept {}
};
// Checked once a frame with the sequences.
struct WaitUntil {
  std::function<bool()> predicate;
  bool await_ready() const { return predicate(); }
  void await_suspend(Coroutine::Handle h) {
    h.promise().wait = Coroutine::WaitKind::Until;
    h.promise().predicate = std::move(predicate);
  }
  void await_resume() const noexcept {}
};

struct CoroutineId {
  long long id = 0;
  explicit operator bool() const { return id != 0; }
};

// A component with delayed calls and timed sequences (the game's scripts).
class Behaviour : public Component {
 public:
  Behaviour() = default;
  Behaviour(const Behaviour& o) : Component(o) {}  // calls and sequences are not copied
  ~Behaviour() override;

  // Runs the sequence up to its first wait now.
  CoroutineId StartCoroutine(Coroutine co, const std::string& name = "");
  void StopCoroutine(const std::string& name);
  void StopCoroutine(CoroutineId id);

  // Operations by registered name (see the type registry).
  void Invoke(const std::string& op, float delay);
  void InvokeRepeating(const std::string& op, float delay, float rate);
  // The same with the operation given directly, still cancelled by name.
  void Invoke(const std::string& name, float delay, std::function<void()> fn);
  void InvokeRepeating(const std::string& name, float delay, float rate, std::function<void()> fn);
  void CancelInvoke();
  void CancelInvoke(const std::string& name);
  bool IsInvoking(const std::string& name) const;
  bool IsInvoking() const;

  // Calls a registered operation by name now; false if there is none.
  bool CallOperation(const std::string& op);
};

// Engine side: the scheduler of calls and sequences.
struct Scheduler {
  static void RunDue();         // delayed calls and sequences (frame step 5)
  static void RunEndOfFrame();  // end-of-frame waits (frame step 7)
  static void StopAllOf(const Behaviour* owner);
  static void CancelAllOf(const Behaviour* owner);
  static int ActiveCoroutines();
  static int PendingInvokes();
  static void Reset();
};

}  // namespace nest
