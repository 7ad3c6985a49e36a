// The cost of the preference store on disk: one integer write (write-through,
// durable against a crash of the game), one read, and a flush (durable
// against power loss), with a store of a typical size.
#include <benchmark/benchmark.h>

#include "platform/log.h"
#include "platform/prefs.h"
#include "support/harness.h"

using namespace nest;

namespace {
// A store in a fresh folder holding as many entries as a player far into
// the game has (every level's stars and "win", skins, facilities).
struct DiskStore {
  DiskStore() {
    Debug::SetEcho(false);
    dir = test::MakeTempDir("nest-prefs-bench");
    PlayerPrefs::Open(dir);
    for (int n = 1; n <= 150; ++n) {
      PlayerPrefs::SetInt("singleLevelStar" + std::to_string(n), n % 4);
      PlayerPrefs::SetString("Level" + std::to_string(n), "win");
    }
    PlayerPrefs::Save();
  }
  ~DiskStore() {
    PlayerPrefs::Close();
    test::RemoveTree(dir);
  }
  std::string dir;
};
}  // namespace

static void Prefs_SetInt(benchmark::State& state) {
  DiskStore s;
  int v = 0;
  for (auto _ : state) PlayerPrefs::SetInt("AllStar", ++v);
}
BENCHMARK(Prefs_SetInt)->Unit(benchmark::kMicrosecond);

static void Prefs_GetInt(benchmark::State& state) {
  DiskStore s;
  PlayerPrefs::SetInt("AllStar", 42);
  for (auto _ : state) benchmark::DoNotOptimize(PlayerPrefs::GetInt("AllStar"));
}
BENCHMARK(Prefs_GetInt)->Unit(benchmark::kMicrosecond);

// A flush after one write, as after recording a level's stars.
static void Prefs_SetIntThenSave(benchmark::State& state) {
  DiskStore s;
  int v = 0;
  for (auto _ : state) {
    PlayerPrefs::SetInt("singleLevelStar7", ++v);
    PlayerPrefs::Save();
  }
}
BENCHMARK(Prefs_SetIntThenSave)->Unit(benchmark::kMicrosecond);
