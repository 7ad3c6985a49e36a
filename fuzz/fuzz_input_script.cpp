// Input scripts ({"events": [...]}, the --input file): the reader, then the
// player pushing what it read into the engine's input for a few frames, so
// extreme coordinates and times travel the same path as in a headless run.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "app/runner.h"
#include "fuzz_support.h"
#include "platform/engine.h"
#include "platform/input.h"

using namespace nest;

namespace {

void CheckEvents(const std::vector<ScriptEvent>& events) {
  for (size_t i = 0; i < events.size(); ++i) {
    const ScriptEvent& e = events[i];
    NEST_FUZZ_CHECK(std::isfinite(e.t) && e.t >= 0, "event times are finite and not negative", std::to_string(e.t));
    if (i > 0) NEST_FUZZ_CHECK(events[i - 1].t <= e.t, "events come in time order");
    if (e.kind == ScriptEvent::Swipe)
      NEST_FUZZ_CHECK(e.duration >= 0 && e.duration < 1e5, "swipe durations are in range");
    if (e.kind == ScriptEvent::Key) NEST_FUZZ_CHECK(KeyCodeFromName(e.key) != KeyCode::None, "keys have names");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  EngineConfig cfg;
  cfg.headless = true;  // null renderer and audio, preferences in memory
  Engine::Get().Boot(cfg);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  std::string text(fuzz::Bytes(data, size));
  std::vector<ScriptEvent> events;
  std::string err;
  bool ok = false;
  try {
    ok = ParseInputScript(text, events, err);
  } catch (const std::exception& e) {
    fuzz::Broken("the input script reader let an exception out", e.what());
  }
  if (!ok) {
    NEST_FUZZ_CHECK(!err.empty(), "a rejected script gives a reason");
    return 0;
  }
  CheckEvents(events);

  // Play it: a frame at each event's time (the first few dozen), then a
  // few more so taps release and short swipes end.
  Input::Reset();
  InputScriptPlayer player(events);
  size_t n = std::min<size_t>(events.size(), 48);
  double t = 0;
  for (size_t i = 0; i < n + 6; ++i) {
    if (i < n) t = std::max(t, events[i].t);
    t += 1.0 / 60.0;
    player.BeforeFrame(t);
    Engine::Get().RunFrame(1.f / 60.f);
  }
  Input::Reset();
  return 0;
}
