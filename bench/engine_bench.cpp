// The cost of the engine's own frame and of copying templates.
#include <benchmark/benchmark.h>

#include "platform/coroutine.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/resources.h"
#include "platform/scene.h"
#include "support/harness.h"
#include "support/probe.h"

using namespace nest;

// An empty frame over 1,000 objects whose component has an Update.
static void EngineFrame_1000Updates(benchmark::State& state) {
  test::GameOptions o;
  o.assetRoot = NEST_TEST_DIR "/fixtures/engine";
  test::Game g(o);
  for (int i = 0; i < 1000; ++i) {
    GameObject& obj = GameObject::Create("spinner" + std::to_string(i));
    obj.AddComponent<test::Spinner>();
  }
  g.Frames(2);
  for (auto _ : state) Engine::Get().RunFrame(1.f / 60.f);
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(EngineFrame_1000Updates)->Unit(benchmark::kMicrosecond);

// Copying a 200-object template (with 180 scripted components) into the scene.
static void Instantiate_200ObjectTemplate(benchmark::State& state) {
  test::GameOptions o;
  o.assetRoot = NEST_TEST_DIR "/fixtures/engine";
  test::Game g(o);
  GameObject* big = Resources::LoadTemplate("Big");
  if (!big) {
    state.SkipWithError("no template");
    return;
  }
  for (auto _ : state) {
    GameObject& copy = Instantiate(*big);
    state.PauseTiming();
    DestroyImmediate(copy);
    state.ResumeTiming();
  }
}
BENCHMARK(Instantiate_200ObjectTemplate)->Unit(benchmark::kMicrosecond);
