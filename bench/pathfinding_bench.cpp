// Grid path finding on a farm-sized grid: 120 × 200 cells of 0.1 with 80
// scattered boxes and three long walls with openings at alternate ends, so
// that a path from one corner to the other has to wind. One path from
// corner to corner, and a full rescan of the grid; then the same two on the
// real farm's ground.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "level/progress.h"
#include "platform/log.h"
#include "platform/pathfinding.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "support/harness.h"

using namespace nest;

namespace {
constexpr int kW = 120, kH = 200, kObstacle = 9;
constexpr float kCell = 0.1f;

void Box(Vector2 centre, Vector2 size) {
  GameObject& o = GameObject::Create("Obstacle");
  o.layer = kObstacle;
  o.transform().SetPosition({centre.x, centre.y, 0});
  o.AddComponent<BoxCollider2D>().size = size;
}

struct Farm {
  std::unique_ptr<test::Game> game;
  GridGraph* graph = nullptr;

  Farm() {
    Debug::SetEcho(false);
    game = std::make_unique<test::Game>();
    game->EmptyScene();
    graph = &GameObject::Create("AI").AddComponent<GridGraph>();
    graph->width = kW;
    graph->height = kH;
    graph->cellSize = kCell;
    graph->obstacleLayerMask = 1 << kObstacle;
    uint32_t seed = 12345;
    auto rnd = [&seed](float lo, float hi) {
      seed = seed * 1664525u + 1013904223u;
      return lo + (hi - lo) * float(seed >> 8) / float(1u << 24);
    };
    for (int i = 0; i < 80; ++i) Box({rnd(1, 11), rnd(1, 19)}, {rnd(0.2f, 1.2f), rnd(0.2f, 1.2f)});
    Box({4.5f, 5}, {9, 0.2f});   // open on the right
    Box({7.5f, 10}, {9, 0.2f});  // open on the left
    Box({4.5f, 15}, {9, 0.2f});  // open on the right
    graph->Scan();
  }
};
}  // namespace

static void BM_PathAcrossTheFarm(benchmark::State& state) {
  Farm farm;
  size_t points = 0;
  for (auto _ : state) {
    std::vector<Vector2> path = farm.graph->FindPath({0.15f, 0.15f}, {11.85f, 19.85f});
    points = path.size();
    benchmark::DoNotOptimize(path.data());
  }
  state.counters["points"] = double(points);
}
BENCHMARK(BM_PathAcrossTheFarm)->Unit(benchmark::kMicrosecond);

static void BM_RescanTheFarm(benchmark::State& state) {
  Farm farm;
  for (auto _ : state) farm.graph->Scan();
  state.counters["cells"] = double(kW * kH);
}
BENCHMARK(BM_RescanTheFarm)->Unit(benchmark::kMicrosecond);

// The real farm: the "Build" scene loaded headless with all five facilities
// built (their obstacles block the ground), a path from the grid's lower-left
// corner to its upper-right one, and a rescan of the ground.
namespace {
struct RealFarm {
  std::unique_ptr<test::Game> game;
  GridGraph* graph = nullptr;

  RealFarm() {
    Debug::SetEcho(false);
    game = std::make_unique<test::Game>();
    PlayerPrefs::Atomically([] {
      progress::AllStar.Set(100);
      for (const char* f : progress::kFacilities) progress::Facility(f).Set(2);
    });
    game->LoadScene("Build");
    game->Frames(2);
    graph = GridGraph::Active();
    if (graph) graph->Scan();
  }
  Vector2 Corner(bool far) const {
    float c = graph->cellSize;
    return far ? graph->origin + Vector2(float(graph->width) - 0.5f, float(graph->height) - 0.5f) * c
               : graph->origin + Vector2(0.5f * c);
  }
};
}  // namespace

static void BM_PathAcrossTheBuildScene(benchmark::State& state) {
  RealFarm farm;
  if (!farm.graph) {
    state.SkipWithError("no path-finding graph in the Build scene");
    return;
  }
  size_t points = 0;
  for (auto _ : state) {
    std::vector<Vector2> path = farm.graph->FindPath(farm.Corner(false), farm.Corner(true));
    points = path.size();
    benchmark::DoNotOptimize(path.data());
  }
  state.counters["points"] = double(points);
  state.counters["cells"] = double(farm.graph->width * farm.graph->height);
}
BENCHMARK(BM_PathAcrossTheBuildScene)->Unit(benchmark::kMicrosecond);

static void BM_RescanTheBuildScene(benchmark::State& state) {
  RealFarm farm;
  if (!farm.graph) {
    state.SkipWithError("no path-finding graph in the Build scene");
    return;
  }
  for (auto _ : state) farm.graph->Scan();
  state.counters["cells"] = double(farm.graph->width * farm.graph->height);
}
BENCHMARK(BM_RescanTheBuildScene)->Unit(benchmark::kMicrosecond);
