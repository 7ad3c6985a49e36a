// The level scene: reloading it (what a retry costs once the curtain has
// closed) and a whole attempt's frame loop.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/runner.h"
#include "level/canva_control.h"
#include "level/progress.h"
#include "platform/engine.h"
#include "platform/scene.h"
#include "platform/time.h"
#include "support/harness.h"

using namespace nest;

// From the reload request to the frame in which the new attempt has its
// level, ropes and interface (target: 50 ms or less).
static void LevelScene_Reload(benchmark::State& state) {
  test::Game g;
  progress::NowLevel.Set(int(state.range(0)));
  g.LoadScene("Rope");
  g.Frames(2);
  for (auto _ : state) {
    CanvaControl* before = CanvaControl::instence.get();
    CanvaControl::instence->LoadNowScene();
    int frames = 0;
    while ((CanvaControl::instence.get() == before || !CanvaControl::instence->levelInstantiate) && frames < 10) {
      Engine::Get().RunFrame(1.f / 60.f);
      ++frames;
    }
    if (frames >= 10) state.SkipWithError("the level did not come back");
  }
  CanvaControl::failedTimes = 0;
  CanvaControl::isAd = false;
}
BENCHMARK(LevelScene_Reload)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// A whole attempt: level 2 played by its replay for 10 simulated seconds.
// Reported as simulated seconds per wall-clock second.
static void LevelAttempt_Level2(benchmark::State& state) {
  std::vector<ScriptEvent> events;
  std::string err;
  const char* script =
      R"({"events": [{"t": 0.5, "swipe": {"from": [-1.6, 2.1], "to": [-0.7, 2.6], "duration": 0.25}},
                     {"t": 5.0, "swipe": {"from": [0.6, 1.8], "to": [1.8, 1.8], "duration": 0.25}}]})";
  ParseInputScript(script, events, err);
  double simulated = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto g = std::make_unique<test::Game>();
    progress::NowLevel.Set(2);
    SceneManager::LoadScene("Rope");
    InputScriptPlayer player(events);
    state.ResumeTiming();
    for (int f = 0; f < 600; ++f) {
      player.BeforeFrame(Time::timeAsDouble + 1.0 / 60.0);
      Engine::Get().RunFrame(1.f / 60.f);
    }
    simulated += 10;
    state.PauseTiming();
    g.reset();
    state.ResumeTiming();
  }
  state.counters["sim_s_per_s"] = benchmark::Counter(simulated, benchmark::Counter::kIsRate);
}
BENCHMARK(LevelAttempt_Level2)->Unit(benchmark::kMillisecond)->Iterations(5);
