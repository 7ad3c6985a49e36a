// The farm's ground with three chickens roaming over all five built
// facilities, run headless frame by frame: simulated seconds per wall
// second ("sim_s_per_s"). One iteration is one simulated second (60 frames).
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "farm/chicken_move.h"
#include "farm/each_chicken.h"
#include "platform/log.h"
#include "platform/pathfinding.h"
#include "platform/prefs.h"
#include "support/harness.h"

using namespace nest;

static void BM_FarmRoamingFrameLoop(benchmark::State& state) {
  Debug::SetEcho(false);
  test::GameOptions o;
  o.assetRoot = NEST_TEST_DIR "/fixtures/farm";
  test::Game game(o);
  PlayerPrefs::SetInt("ChickenNum", 3);
  PlayerPrefs::SetInt("isFeed", 1);
  game.LoadScene("Roam");
  game.Frames(1);
  for (const char* f : {"SwimmingPool", "Trampoline", "Seesaw", "Treadmill", "Slide"})
    game.Find(std::string("Facilities/") + f + "/" + f + "1")->SetActive(true);
  GridGraph::Active()->Scan();
  for (int i = 0; i < 3; ++i)
    game.Find("Chickens/chicken" + std::to_string(i))->GetComponent<Animator>()->SetInteger("State", 1);
  ChickenMove::instence->SetTargetPoint(true, nullptr);

  int64_t seconds = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    game.Frames(60);
    ++seconds;
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["sim_s_per_s"] = wall > 0 ? double(seconds) / wall : 0;
}
BENCHMARK(BM_FarmRoamingFrameLoop)->Unit(benchmark::kMillisecond)->MinTime(2.0);
