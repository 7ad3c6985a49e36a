// The game killed at every store write of a win, a skip and a bubble-tool
// purchase: afterwards the saved record is the whole old one or the whole
// new one, never a mix. The kills come from a preload library that raises
// SIGKILL just before the N-th write (tests/crash/kill_at_write.c), so the
// game itself carries no hook. NEST_CRASH_ALL=1 plays every level's replays
// (over a thousand kills) instead of a few.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ads/ad_manager.h"
#include "level/level_support.h"

using namespace nest;
using namespace nest::test;
namespace fs = std::filesystem;

namespace {

using Record = std::map<std::string, std::string>;

// Every entry as text, through a connection of its own (which also
// recovers the WAL the way the next launch would).
bool ReadStore(const std::string& dir, Record& out, std::string& why) {
  out.clear();
  std::string file = dir + "/prefs.sqlite";
  if (!fs::exists(file)) return true;  // killed before the store was made
  sqlite3* db = nullptr;
  bool ok = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
  sqlite3_stmt* s = nullptr;
  if (ok && sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW) {
    std::string check = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    if (check != "ok") why = "integrity: " + check;
  } else {
    why = "cannot check " + file;
  }
  sqlite3_finalize(s);
  s = nullptr;
  if (why.empty() && sqlite3_prepare_v2(db, "SELECT key, value FROM prefs", -1, &s, nullptr) == SQLITE_OK) {
    while (sqlite3_step(s) == SQLITE_ROW)
      out[reinterpret_cast<const char*>(sqlite3_column_text(s, 0))] =
          reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
  } else if (why.empty()) {
    why = std::string("cannot read: ") + sqlite3_errmsg(db);
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return why.empty();
}

// How one scenario starts and what its fact looks like before and after.
struct Scenario {
  std::string name;
  Record seed;                    // the store before the run
  std::vector<std::string> args;  // for build/nestling; empty: the in-process skip child
  std::string child;              // the helper test that plays it in a child, when not the game itself
  Record before, after;           // the fact's keys ("" = absent)
};

// The part of a record a scenario looks at.
Record Project(const Record& r, const Record& shape) {
  Record p;
  for (auto& [k, v] : shape) {
    auto it = r.find(k);
    p[k] = it == r.end() ? "" : it->second;
  }
  return p;
}

std::string Show(const Record& r) {
  std::string s;
  for (auto& [k, v] : r) s += k + "=" + (v.empty() ? "(absent)" : v) + " ";
  return s;
}

void Seed(const std::string& dir, const Record& seed) {
  PlayerPrefs::Open(dir);
  for (auto& [k, v] : seed) {
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    if (!v.empty() && *end == 0)
      PlayerPrefs::SetInt(k, int(n));
    else
      PlayerPrefs::SetString(k, v);
  }
  PlayerPrefs::Close();
}

std::string SelfExe() { return fs::read_symlink("/proc/self/exe").string(); }

// Starts a child on `dir` that is killed at store write `killAt` (0: only counted into `countFile`).
pid_t Start(const Scenario& sc, const std::string& dir, long killAt, const std::string& countFile) {
  std::vector<std::string> argv;
  if (sc.child.empty()) {
    argv = {NEST_BINARY, "--headless", "--data-dir", dir};
    argv.insert(argv.end(), sc.args.begin(), sc.args.end());
  } else {
    argv = {SelfExe(), "--gtest_also_run_disabled_tests", "--gtest_filter=CrashChild.DISABLED_" + sc.child};
  }
  pid_t pid = fork();
  if (pid != 0) return pid;
  int devnull = open("/dev/null", O_WRONLY);
  dup2(devnull, 1);
  dup2(devnull, 2);
  setenv("LD_PRELOAD", NEST_KILL_AT_WRITE_LIB, 1);
  setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
  setenv("NEST_KILL_AT_WRITE", std::to_string(killAt).c_str(), 1);
  setenv("NEST_KILL_COUNT_FILE", countFile.c_str(), 1);
  setenv("NEST_CRASH_DIR", dir.c_str(), 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  std::vector<char*> a;
  for (auto& s : argv) a.push_back(s.data());
  a.push_back(nullptr);
  execv(a[0], a.data());
  _exit(127);
}

struct Tally {
  int kills = 0, old = 0, whole = 0;
  std::vector<std::string> mixed;
};

void Play(const Scenario& sc, const std::string& root, Tally& t) {
  SCOPED_TRACE(sc.name);
  std::string seed = root + "/" + sc.name + "-seed";
  fs::create_directories(seed);
  Seed(seed, sc.seed);
  auto fresh = [&](const std::string& name) {
    std::string d = root + "/" + name;
    fs::remove_all(d);
    fs::create_directories(d);
    for (auto& e : fs::directory_iterator(seed))
      if (e.path().filename().string().rfind("prefs.sqlite", 0) == 0) fs::copy(e.path(), d / e.path().filename());
    return d;
  };

  // A run left alone: how many store writes it makes, and that it records the new fact.
  std::string full = fresh(sc.name + "-full"), countFile = root + "/" + sc.name + ".count";
  int status = 0;
  waitpid(Start(sc, full, 0, countFile), &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  long writes = 0;
  std::ifstream(countFile) >> writes;
  ASSERT_GT(writes, 0);
  Record r;
  std::string why;
  ASSERT_TRUE(ReadStore(full, r, why)) << why;
  ASSERT_EQ(Project(r, sc.after), sc.after) << "the uninterrupted run did not record the fact";

  // Then killed at each of those writes, a few children at a time.
  constexpr int kParallel = 4;
  std::map<pid_t, std::pair<long, std::string>> running;
  auto reap = [&] {
    int st = 0;
    pid_t pid = wait(&st);
    auto [n, dir] = running[pid];
    running.erase(pid);
    ++t.kills;
    std::string where = sc.name + " killed at write " + std::to_string(n) + ": ";
    if (!WIFSIGNALED(st) || WTERMSIG(st) != SIGKILL) {
      t.mixed.push_back(where + "not killed (status " + std::to_string(st) + ")");
      return;
    }
    Record got;
    std::string err;
    if (!ReadStore(dir, got, err)) {
      t.mixed.push_back(where + err);
      return;
    }
    Record p = Project(got, sc.after);
    if (p == Project(sc.before, sc.after))
      ++t.old;
    else if (p == sc.after)
      ++t.whole;
    else
      t.mixed.push_back(where + Show(p));
    fs::remove_all(dir);
  };
  for (long n = 1; n <= writes; ++n) {
    if (running.size() >= kParallel) reap();
    std::string dir = fresh(sc.name + "-" + std::to_string(n));
    running[Start(sc, dir, n, root + "/" + sc.name + "-" + std::to_string(n) + ".count")] = {n, dir};
  }
  while (!running.empty()) reap();
}

nlohmann::json Replay(const std::string& name) {
  std::ifstream in(std::string(NEST_TEST_DIR) + "/replays/" + name + ".json");
  return nlohmann::json::parse(in);
}

std::vector<Scenario> Scenarios(bool all) {
  std::vector<Scenario> out;
  std::vector<int> levels = all ? std::vector<int>{} : std::vector<int>{2, 5};
  if (all)
    for (int n = 1; n <= 20; ++n) levels.push_back(n);
  for (int n : levels) {
    std::string ln = std::to_string(n), next = std::to_string(n + 1);
    for (const std::string& kind : {std::string(""), std::string("-3star")}) {
      std::string name = "level-" + ln + kind;
      if (!fs::exists(std::string(NEST_TEST_DIR) + "/replays/" + name + ".json")) continue;
      nlohmann::json rp = Replay(name);
      if (rp.contains("prefs")) continue;  // needs the bubble tool: not a plain win
      int stars = rp.value("stars", 0);
      char seconds[32];
      std::snprintf(seconds, sizeof seconds, "%.2f", rp.value("seconds", 10.0) + 0.5);
      std::vector<std::string> args{"--level", ln,        "--seconds",
                                    seconds,   "--input", std::string(NEST_TEST_DIR) + "/replays/" + name + ".json"};
      if (kind.empty()) {
        // A first win, the levels before it won with three stars each.
        Record seed{{"AllStar", std::to_string(3 * (n - 1))}, {"LastLevel", ln}, {"nowLevel", ln}};
        for (int k = 1; k < n; ++k) {
          seed["Level" + std::to_string(k)] = "win";
          seed["singleLevelStar" + std::to_string(k)] = "3";
        }
        Record before = seed;
        Record after{{"AllStar", std::to_string(3 * (n - 1) + stars)},
                     {"LastLevel", next},
                     {"nowLevel", next},
                     {"Level" + ln, "win"},
                     {"singleLevelStar" + ln, stars > 0 ? std::to_string(stars) : ""}};
        out.push_back({name + "-first", seed, args, "", before, after});
      } else if (stars > 1) {
        // An improvement over one star, on a store where later levels are open.
        Record seed{{"AllStar", "10"},
                    {"LastLevel", "9"},
                    {"nowLevel", ln},
                    {"Level" + ln, "win"},
                    {"singleLevelStar" + ln, "1"}};
        Record before = seed;
        Record after{{"AllStar", std::to_string(10 + stars - 1)},
                     {"LastLevel", std::to_string(std::max(9, n + 1))},
                     {"nowLevel", next},
                     {"Level" + ln, "win"},
                     {"singleLevelStar" + ln, std::to_string(stars)}};
        out.push_back({name + "-better", seed, args, "", before, after});
      }
    }
    // The skip of level n (through the in-process child: the ad is granted there).
    Record seed{{"LastLevel", ln}, {"nowLevel", ln}, {"AllStar", "4"}};
    Record after{{"LastLevel", next}, {"nowLevel", next}, {"Level" + ln, "win"}, {"AllStar", "4"}};
    out.push_back({"skip-" + ln, seed, {}, "Skip", seed, after});
    // The bubble tool bought from the stock (level 1 gives it free, guided).
    if (n == 1) continue;
    Record bseed{{"BubbleNum", "2"}, {"nowLevel", ln}};
    std::string script = std::string(NEST_TEST_DIR) + "/crash/bubble-tool.json";
    out.push_back({"bubble-" + ln,
                   bseed,
                   {"--level", ln, "--seconds", "1.5", "--input", script},
                   "",
                   bseed,
                   {{"BubbleNum", "1"}, {"nowLevel", ln}}});
  }
  return out;
}

}  // namespace

TEST(Crash, AKillAtAnyStoreWriteOfAWinSkipOrPurchaseLeavesTheOldRecordOrTheNew) {
  bool all = std::getenv("NEST_CRASH_ALL") != nullptr;
  std::string root = MakeTempDir("nest-crash");
  Tally t;
  for (const Scenario& sc : Scenarios(all)) {
    Play(sc, root, t);
    if (HasFatalFailure()) break;
  }
  RemoveTree(root);
  for (auto& m : t.mixed) ADD_FAILURE() << m;
  RecordProperty("kills", t.kills);
  RecordProperty("oldRecord", t.old);
  RecordProperty("newRecord", t.whole);
  RecordProperty("mixed", int(t.mixed.size()));
  std::printf("crash test: %d kills, %d left the old record, %d the new one, %zu mixed\n", t.kills, t.old, t.whole,
              t.mixed.size());
  EXPECT_GT(t.whole, 0);  // some kills came after the commit
  EXPECT_GT(t.old, 0);    // and some before it
}

// The skip child: the level named by the store, its "Skip" reward granted.
TEST(CrashChild, DISABLED_Skip) {
  const char* dir = std::getenv("NEST_CRASH_DIR");
  ASSERT_NE(dir, nullptr);
  GameOptions o;
  o.dataDir = dir;
  Game g(o);
  g.LoadScene("Rope");
  g.Frames(2);
  AdManager* ads = AdManager::adInHere.get();
  ASSERT_NE(ads, nullptr);
  ads->adTag = "Skip";
  ads->HandleShowResult();
  g.Frames(10);
}
