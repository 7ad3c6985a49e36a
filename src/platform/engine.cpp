#include "platform/engine.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/boot_state.h"
#include "platform/coroutine.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/resources.h"
#include "platform/scene.h"
#include "platform/time.h"

namespace nest {

namespace scenes {
void Reset();
void ActivatePending();
}  // namespace scenes

struct Engine::Impl {
  std::vector<Component*> enabled;  // components with OnEnable delivered, in order
  bool enabledHasHoles = false;
  std::vector<Ref<Component>> pendingStart;
  bool startsDue = false;  // a component was listed or enabled since the list was last walked
  std::vector<Ref<Object>> destroyAtEnd;
  struct Delayed {
    double due;
    Ref<Object> target;
  };
  std::vector<Delayed> destroyLater;

  // For each of FixedUpdate, Update and LateUpdate: the slots of `enabled`
  // whose component may do something there, in order. Entries may have
  // gone null or learnt they do nothing since; the call checks again.
  struct CallList {
    std::vector<uint32_t> slots;
    size_t covered = 0;  // slots below this were looked at
    bool stale = true;   // slots moved or a component was found to do nothing
  };
  CallList calls[3];
  void Restale() {
    for (auto& l : calls) l.stale = true;
  }

  // Calls `call` on every started component of `enabled` that may have
  // something to do there, in enabling order; components enabled on the
  // way wait for the next pass.
  template <class F>
  void CallEach(int which, Component::NoOp noOp, const char* what, F call) {
    CallList& l = calls[which];
    size_t n = enabled.size();
    if (l.stale) {
      l.slots.clear();
      l.covered = 0;
      l.stale = false;
    }
    for (; l.covered < n; ++l.covered)
      if (Component* c = enabled[l.covered]; c && !c->DoesNothing(noOp)) l.slots.push_back(uint32_t(l.covered));
    for (size_t k = 0, m = l.slots.size(); k < m; ++k) {
      uint32_t slot = l.slots[k];
      Component* c = enabled[slot];
      if (!c || !c->started_ || c->DoesNothing(noOp)) continue;
      Engine::SafeCall(what, [&] { call(c); });
      // Read through the slot: a component destroyed by its own call has left it.
      if (enabled[slot] == c && c->DoesNothing(noOp)) l.stale = true;
    }
  }
};

Engine::Engine() : impl_(std::make_unique<Impl>()) {}
Engine::~Engine() = default;

Engine& Engine::Get() {
  static Engine* e = new Engine();  // lives to the end of the process; never torn down in static destruction
  return *e;
}

namespace {
std::vector<void (*)()>& bootResets() {
  static std::vector<void (*)()> v;
  return v;
}
}  // namespace

void RegisterBootReset(void (*reset)()) { bootResets().push_back(reset); }
void RunBootResets() {
  // A reset may register another holder (first use inside a constructor).
  for (size_t i = 0; i < bootResets().size(); ++i) bootResets()[i]();
}

namespace {
std::vector<EngineSystem*>& systems() {
  static std::vector<EngineSystem*> v;
  return v;
}

void LoadLayerNames() {
  auto text = Resources::ReadFile(Resources::AssetRoot() + "/config/layers.json");
  if (!text) return;
  try {
    auto j = nlohmann::json::parse(*text);
    for (auto& [k, v] : j.items()) LayerMask::SetLayerName(std::stoi(k), v.get<std::string>());
  } catch (const std::exception& e) {
    Debug::LogError(std::string("config/layers.json is malformed: ") + e.what());
  }
}
}  // namespace

void Engine::RegisterSystem(EngineSystem* s) {
  auto& v = systems();
  v.push_back(s);
  std::stable_sort(v.begin(), v.end(), [](auto* a, auto* b) { return a->Order() < b->Order(); });
}
const std::vector<EngineSystem*>& Engine::Systems() { return systems(); }

void Engine::LogCallError(const char* what, const std::exception& e) {
  Debug::LogError(std::string(what) + ": " + e.what());
}

void Engine::Boot(const EngineConfig& cfg) {
  if (booted_) Shutdown();
  RunBootResets();
  cfg_ = cfg;
  accumulator_ = 0;
  quitRequested = false;
  paused = false;
  physicsHeld = false;
  soundLog.clear();
  Screen::width = cfg.screenWidth;
  Screen::height = cfg.screenHeight;
  Resources::SetAssetRoot(cfg.assetRoot);
  LoadLayerNames();
  PlayerPrefs::Open(cfg.dataDir);
  scenes::Reset();
  booted_ = true;
  for (auto* s : systems()) s->Boot();
}

void Engine::Shutdown() {
  if (!booted_) return;
  scenes::Reset();  // destroys every object, survivors included
  for (auto it = systems().rbegin(); it != systems().rend(); ++it) (*it)->Shutdown();
  Scheduler::Reset();
  impl_->enabled.clear();
  impl_->Restale();
  impl_->pendingStart.clear();
  impl_->startsDue = false;
  impl_->destroyAtEnd.clear();
  impl_->destroyLater.clear();
  Resources::ClearCache();
  PlayerPrefs::Close();
  DateTime::ClearFake();
  booted_ = false;
}

void Engine::ComponentEnabled(Component& c) {
  impl_->startsDue = true;
  if (c.activeSlot_ >= 0) return;
  c.activeSlot_ = int(impl_->enabled.size());
  impl_->enabled.push_back(&c);
}
void Engine::ComponentDisabled(Component& c) {
  if (c.activeSlot_ < 0) return;
  if (size_t(c.activeSlot_) < impl_->enabled.size() && impl_->enabled[size_t(c.activeSlot_)] == &c)
    impl_->enabled[size_t(c.activeSlot_)] = nullptr;
  c.activeSlot_ = -1;
  impl_->enabledHasHoles = true;
}
void Engine::AddPendingStart(Component& c) {
  impl_->pendingStart.emplace_back(&c);
  impl_->startsDue = true;
}

void Engine::QueueDestroy(Object& o, float delay) {
  if (delay <= 0)
    impl_->destroyAtEnd.emplace_back(&o);
  else
    impl_->destroyLater.push_back({Time::timeAsDouble + delay, Ref<Object>(&o)});
}

namespace {
void DestroyAny(Object* o) {
  if (auto* g = dynamic_cast<GameObject*>(o))
    internal::DestroyObjectNow(*g);
  else if (auto* c = dynamic_cast<Component*>(o))
    internal::DestroyComponentNow(*c);
}
}  // namespace

void Engine::FlushDestroys() {
  auto now = std::move(impl_->destroyAtEnd);
  impl_->destroyAtEnd.clear();
  for (auto it = impl_->destroyLater.begin(); it != impl_->destroyLater.end();) {
    if (Time::timeAsDouble + 1e-9 >= it->due) {
      now.push_back(it->target);
      it = impl_->destroyLater.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& r : now)
    if (Object* o = r.get()) DestroyAny(o);
}

struct Lifecycle;

void Engine::RunFixedStep() {
  Time::inFixedStep = true;
  impl_->CallEach(0, Component::kNoFixedUpdate, "FixedUpdate", [](Component* c) { c->FixedUpdate(); });
  for (auto* s : systems()) s->FixedStep(Time::fixedDeltaTime);
  Time::fixedTime += Time::fixedDeltaTime;
  Time::inFixedStep = false;
}

void Engine::RunFrame(float dt) {
  if (!booted_) return;
  auto runStarts = [this] {
    // Components waiting on inactive objects stay listed for many frames:
    // the list is walked only once something may have become ready.
    if (!impl_->startsDue) return;
    impl_->startsDue = false;
    auto pending = std::move(impl_->pendingStart);
    impl_->pendingStart.clear();
    std::vector<Ref<Component>> keep;
    for (auto& r : pending) {
      Component* c = r.get();
      if (!c || c->started_) continue;
      if (c->enableDelivered_) {
        c->started_ = true;
        SafeCall("Start", [c] { c->Start(); });
      } else {
        keep.push_back(r);
      }
    }
    for (auto& r : impl_->pendingStart) keep.push_back(r);  // added by Start calls
    impl_->pendingStart = std::move(keep);
  };

  ++Time::frameCount;
  Time::timeAsDouble += dt;
  Time::time = float(Time::timeAsDouble);
  Time::deltaTime = dt;
  Time::unscaledDeltaTime = dt;

  // 1. input
  Input::BeginFrame();
  for (auto* s : systems()) s->BeginFrame();

  // 2. physics steps
  runStarts();
  if (!paused && !physicsHeld) {
    accumulator_ += dt;
    int guard = 0;
    while (accumulator_ + 1e-7 >= Time::fixedDeltaTime && guard++ < 8) {
      RunFixedStep();
      accumulator_ -= Time::fixedDeltaTime;
    }
    if (guard >= 8) accumulator_ = 0;  // a long stall: drop time rather than spiral
  }

  // 3. pointer events
  pointerConsumed = false;
  for (auto* s : systems()) s->Pointer();

  // 4. Start and Update
  runStarts();
  impl_->CallEach(1, Component::kNoUpdate, "Update", [](Component* c) { c->Update(); });

  // 5. delayed calls and sequences
  Scheduler::RunDue();

  // 6. tweens and animation
  for (auto* s : systems()) s->Animate(dt);

  // 7. late update, render, end of frame
  impl_->CallEach(2, Component::kNoLateUpdate, "LateUpdate", [](Component* c) { c->LateUpdate(); });
  for (auto* s : systems()) s->Render();
  Scheduler::RunEndOfFrame();
  FlushDestroys();
  scenes::ActivatePending();

  if (impl_->enabledHasHoles) {
    auto& en = impl_->enabled;
    impl_->Restale();
    size_t w = 0;
    for (size_t r = 0; r < en.size(); ++r)
      if (en[r]) {
        en[r]->activeSlot_ = int(w);
        en[w++] = en[r];
      }
    en.resize(w);
    impl_->enabledHasHoles = false;
  }
}

}  // namespace nest
