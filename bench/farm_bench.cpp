// The farm's whole frame loop, headless: how many seconds of farm time one
// wall-clock second simulates, with every facility built, all three
// chickens out and a feeding running (the chickens roam and the countdown
// ticks).
#include <benchmark/benchmark.h>

#include "level/progress.h"
#include "platform/engine.h"
#include "platform/prefs.h"
#include "support/harness.h"

using namespace nest;

static void FarmFrameLoop(benchmark::State& state) {
  test::Game g;
  PlayerPrefs::Atomically([] {
    progress::ChickenNum.Set(3);
    progress::AllStar.Set(100);
    for (const char* f : progress::kFacilities) {
      progress::Facility(f).Set(2);
      progress::FacilityChoose(f).Set(1);
    }
    progress::IsFeed.Set(1);
    progress::BuildTime.Set(DateTime::Now().AddSeconds(-600));
  });
  g.LoadScene("Build");
  g.Step(2.f);
  int64_t frames = 0;
  for (auto _ : state) {
    Engine::Get().RunFrame(1.f / 60.f);
    ++frames;
  }
  state.counters["farm_s_per_s"] = benchmark::Counter(double(frames) / 60.0, benchmark::Counter::kIsRate);
}
BENCHMARK(FarmFrameLoop)->Unit(benchmark::kMicrosecond);
