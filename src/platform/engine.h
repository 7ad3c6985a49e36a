// The engine: the frame loop in a fixed order, and the systems (physics,
// rendering, interface, audio, tweens) that plug into its stages.
#pragma once
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/object.h"

namespace nest {

class Scene;

// A system plugs into the frame. Systems register once (statically) and are
// reset whenever the engine boots.
class EngineSystem {
 public:
  virtual ~EngineSystem() = default;
  virtual const char* Name() const = 0;
  // Lower first at every stage.
  virtual int Order() const { return 0; }
  virtual void Boot() {}
  virtual void Shutdown() {}
  virtual void BeginFrame() {}
  // One physics step, after FixedUpdate (frame step 2).
  virtual void FixedStep(float) {}
  // Pointer events to interface and world (frame step 3). A system that
  // consumes the pointer sets Engine::pointerConsumed.
  virtual void Pointer() {}
  // Tweens and animation (frame step 6).
  virtual void Animate(float) {}
  virtual void Render() {}
  virtual void SceneUnloading(Scene&) {}
  virtual void SceneActivated(Scene&) {}
  // Screen point (pixels, bottom-left origin) for a "click" on an object.
  virtual bool ScreenPointOf(GameObject&, Vector2&) { return false; }
};

struct EngineConfig {
  bool headless = true;
  std::string dataDir;    // empty: preferences in memory
  std::string assetRoot;  // empty: the built-in assets folder
  int screenWidth = 540;
  int screenHeight = 960;
  int physicsSubSteps = 4;
};

class Engine {
 public:
  static Engine& Get();
  static void RegisterSystem(EngineSystem* s);
  static const std::vector<EngineSystem*>& Systems();
  template <class T>
  static T* System() {
    for (auto* s : Systems())
      if (auto* t = dynamic_cast<T*>(s)) return t;
    return nullptr;
  }

  // Resets all engine state and starts with no scene loaded.
  void Boot(const EngineConfig& cfg);
  void Shutdown();
  bool booted() const { return booted_; }
  const EngineConfig& config() const { return cfg_; }

  // One frame of `dt` seconds (1/60 headless).
  void RunFrame(float dt = 1.f / 60.f);

  bool quitRequested = false;
  bool paused = false;
  // Set while something covers the game (a full-screen advertisement): the
  // simulation waits under it, so nothing happens out of the player's sight.
  bool physicsHeld = false;
  bool pointerConsumed = false;  // set during the pointer stage
  int targetFrameRate = 60;

  // Sounds played, by name, for the dump and tests.
  std::vector<std::string> soundLog;

  // Engine internals used by the object model.
  void ComponentEnabled(Component& c);
  void ComponentDisabled(Component& c);
  void QueueDestroy(Object& o, float delay);
  void FlushDestroys();
  void AddPendingStart(Component& c);

  // Calls game code, turning a thrown error into a logged error line. Takes
  // the callable as it is: no std::function to build on every call.
  template <class F>
  static void SafeCall(const char* what, F&& fn) {
    try {
      std::forward<F>(fn)();
    } catch (const std::exception& e) {
      LogCallError(what, e);
    }
  }
  static void LogCallError(const char* what, const std::exception& e);

 private:
  void RunFixedStep();
  EngineConfig cfg_;
  bool booted_ = false;
  double accumulator_ = 0;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  Engine();
  ~Engine();
  friend struct Lifecycle;
};

// Registers a system from a static initialiser: NEST_SYSTEM(PhysicsSystem);
#define NEST_SYSTEM(Type)                              \
  static Type NEST_CAT(nest_system_instance_, Type);   \
  static const bool NEST_CAT(nest_system_reg_, Type) = \
      (::nest::Engine::RegisterSystem(&NEST_CAT(nest_system_instance_, Type)), true)

#ifndef NEST_CAT
#define NEST_CAT2(a, b) a##b
#define NEST_CAT(a, b) NEST_CAT2(a, b)
#endif

}  // namespace nest
