// State that lives for one engine run. Every holder registers a reset, and
// Engine::Boot runs them all (after the previous run's scenes are gone, before
// any system boots), so nothing carries from one run to the next and no test
// fixture resets anything by hand.
#pragma once
#include <memory>

namespace nest {

// Runs at every boot, in registration order.
void RegisterBootReset(void (*reset)());
void RunBootResets();

// One T per engine run, created on first use: BootState<State>() replaces a
// function-local `static State s;`.
template <class T>
T& BootState() {
  static T* state = [] {
    RegisterBootReset([] {
      T& s = BootState<T>();
      std::destroy_at(&s);
      std::construct_at(&s);
    });
    return new T();  // never freed: static destruction order would be a trap
  }();
  return *state;
}

#ifndef NEST_CAT
#define NEST_CAT2(a, b) a##b
#define NEST_CAT(a, b) NEST_CAT2(a, b)
#endif

// For plain statics of game classes: NEST_BOOT_RESET(CanvaControl::failedTimes = 0);
#define NEST_BOOT_RESET(...) \
  static const bool NEST_CAT(nest_boot_reset_, __LINE__) = (::nest::RegisterBootReset([] { __VA_ARGS__; }), true)

}  // namespace nest
