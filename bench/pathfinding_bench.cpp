// Grid path finding on a farm-sized grid: 120 × 200 cells of 0.1 with 80
// scattered boxes and three long walls with openings at alternate ends, so
// that a path from one corner to the other has to wind. One path from
// corner to corner, and a full rescan of the grid.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/log.h"
#include "platform/pathfinding.h"
#include "platform/physics.h"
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
