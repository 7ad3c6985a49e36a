#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/log.h"
#include "platform/prefs.h"
#include "support/harness.h"

using namespace nest;
namespace fs = std::filesystem;

namespace {

std::string ReadBytes(const fs::path& p) { return test::ReadBytes(p.string()); }
void WriteBytes(const fs::path& p, const std::string& b) { test::WriteBytes(p.string(), b); }

// The first column of the first row, through a separate connection.
std::string Pragma(const fs::path& db, const char* sql) {
  sqlite3* c = nullptr;
  std::string out = "(cannot open)";
  if (sqlite3_open_v2(db.c_str(), &c, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    sqlite3_stmt* s = nullptr;
    out = "(error)";
    if (sqlite3_prepare_v2(c, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
      out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
  }
  sqlite3_close(c);
  return out;
}

class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    Debug::SetEcho(false);
    Debug::ClearLines();
    dir_ = test::MakeTempDir("nest-prefs");
    file_ = fs::path(dir_) / kPrefsFileName;
  }
  void TearDown() override {
    PlayerPrefs::Close();
    test::RemoveTree(dir_);
  }
  std::string dir_;
  fs::path file_;
};

TEST_F(Store, ValuesPersistAcrossCloseAndOpen) {
  const std::string nul("a\0b", 3);
  PlayerPrefs::Open(dir_);
  PlayerPrefs::SetInt("AllStar", 42);
  PlayerPrefs::SetInt("min", INT32_MIN);
  PlayerPrefs::SetInt("max", INT32_MAX);
  PlayerPrefs::SetString("Level7", "win");
  PlayerPrefs::SetString("empty", "");
  PlayerPrefs::SetString("nul", nul);
  PlayerPrefs::SetString("存档", "读档成功");
  PlayerPrefs::SetInt("retyped", 5);
  PlayerPrefs::SetString("retyped", "now text");
  PlayerPrefs::SetInt("AllStar", 43);  // overwritten in place
  PlayerPrefs::Close();
  EXPECT_TRUE(fs::exists(file_));
  EXPECT_EQ(Pragma(file_, "PRAGMA journal_mode"), "wal");

  PlayerPrefs::Open(dir_);
  EXPECT_EQ(PlayerPrefs::GetInt("AllStar"), 43);
  EXPECT_EQ(PlayerPrefs::GetInt("min"), INT32_MIN);
  EXPECT_EQ(PlayerPrefs::GetInt("max"), INT32_MAX);
  EXPECT_EQ(PlayerPrefs::GetString("Level7"), "win");
  EXPECT_TRUE(PlayerPrefs::HasKey("empty"));
  EXPECT_EQ(PlayerPrefs::GetString("empty", "default"), "");
  EXPECT_EQ(PlayerPrefs::GetString("nul"), nul);
  EXPECT_EQ(PlayerPrefs::GetString("存档"), "读档成功");
  EXPECT_EQ(PlayerPrefs::GetString("retyped"), "now text");
  EXPECT_FALSE(PlayerPrefs::HasKey("LastLevel"));
  EXPECT_EQ(PlayerPrefs::GetInt("LastLevel", 1), 1);
  EXPECT_EQ(PlayerPrefs::All().size(), 8u);
  PlayerPrefs::DeleteKey("min");
  EXPECT_FALSE(PlayerPrefs::HasKey("min"));
  EXPECT_FALSE(Debug::Contains("PlayerPrefs"));  // no complaint along the way
}

TEST_F(Store, ReadAsTheOtherTypeGivesTheReadersDefaultAndLogsOncePerKey) {
  PlayerPrefs::Open(dir_);
  PlayerPrefs::SetString("AllStar", "12");
  PlayerPrefs::SetInt("Level3", 1);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(PlayerPrefs::GetInt("AllStar", 5), 5);
    EXPECT_EQ(PlayerPrefs::GetString("Level3", "none"), "none");
  }
  EXPECT_EQ(PlayerPrefs::GetString("AllStar"), "12");  // the value itself is untouched
  EXPECT_EQ(PlayerPrefs::GetInt("Level3"), 1);
  EXPECT_EQ(Debug::Count("\"AllStar\" holds text but was read as an integer"), 1);
  EXPECT_EQ(Debug::Count("\"Level3\" holds an integer but was read as text"), 1);
}

// A damaged store file: moved aside untouched, a fresh store works and keeps
// its values, the move is logged.
struct Damage {
  const char* name;
  void (*make)(const fs::path& file);
};

class DamagedStore : public Store, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedStore, IsMovedAsideAndAFreshStoreStarts) {
  GetParam().make(file_);
  std::string before = fs::is_regular_file(file_) ? ReadBytes(file_) : "";

  PlayerPrefs::Open(dir_);
  EXPECT_TRUE(Debug::Contains("is damaged")) << (Debug::Lines().empty() ? "" : Debug::Lines().back().text);
  EXPECT_TRUE(Debug::Contains("prefs.sqlite.corrupt-1"));
  fs::path aside = fs::path(dir_) / "prefs.sqlite.corrupt-1";
  ASSERT_TRUE(fs::exists(aside));
  if (!before.empty()) {
    EXPECT_TRUE(ReadBytes(aside) == before) << "the damaged file was changed";
  }
  EXPECT_FALSE(PlayerPrefs::HasKey("AllStar"));
  PlayerPrefs::SetInt("AllStar", 7);
  PlayerPrefs::Close();

  EXPECT_EQ(Pragma(file_, "PRAGMA integrity_check"), "ok");
  PlayerPrefs::Open(dir_);
  EXPECT_EQ(PlayerPrefs::GetInt("AllStar"), 7);
  EXPECT_FALSE(fs::exists(fs::path(dir_) / "prefs.sqlite.corrupt-2"));
}

void MakeStore(const fs::path& file, int entries) {
  PlayerPrefs::Open(file.parent_path().string());
  for (int i = 0; i < entries; ++i) PlayerPrefs::SetString("key" + std::to_string(1000 + i), std::string(200, 'v'));
  PlayerPrefs::Close();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, DamagedStore,
    ::testing::Values(Damage{"Garbage",
                             [](const fs::path& f) { WriteBytes(f, "this is not a database, just some text\n"); }},
                      Damage{"ForeignHeaderBytes",
                             [](const fs::path& f) {
                               WriteBytes(f, std::string("SQLite format 3\0", 16) + std::string(4000, '\x5a'));
                             }},
                      Damage{"Truncated",
                             [](const fs::path& f) {
                               MakeStore(f, 100);
                               fs::resize_file(f, fs::file_size(f) / 2 + 100);
                             }},
                      Damage{"ForeignTable",
                             [](const fs::path& f) {
                               sqlite3* c = nullptr;
                               sqlite3_open(f.c_str(), &c);
                               sqlite3_exec(c, "CREATE TABLE prefs(name TEXT, data BLOB)", nullptr, nullptr, nullptr);
                               sqlite3_close(c);
                             }},
                      Damage{"Directory", [](const fs::path& f) { fs::create_directories(f / "inside"); }}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(Store, EachDamagedFileGetsItsOwnNameAndReadableEntriesAreCarriedOver) {
  WriteBytes(file_, "garbage one");
  PlayerPrefs::Open(dir_);
  PlayerPrefs::Close();
  ASSERT_TRUE(fs::exists(fs::path(dir_) / "prefs.sqlite.corrupt-1"));

  // A store whose last leaf page is overwritten: the entries before it
  // still read and come over to the fresh store.
  MakeStore(file_, 200);
  auto size = fs::file_size(file_);
  {
    std::fstream f(file_, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(size - 4096));
    std::string junk(4096, '\xee');
    f.write(junk.data(), std::streamsize(junk.size()));
  }
  Debug::ClearLines();
  PlayerPrefs::Open(dir_);
  EXPECT_TRUE(ReadBytes(fs::path(dir_) / "prefs.sqlite.corrupt-1") == "garbage one");
  EXPECT_TRUE(fs::exists(fs::path(dir_) / "prefs.sqlite.corrupt-2"));
  auto all = PlayerPrefs::All();
  EXPECT_GT(all.size(), 0u);
  EXPECT_LT(all.size(), 200u);
  for (auto& [k, v] : all) EXPECT_EQ(std::get<std::string>(v), std::string(200, 'v')) << k;
  EXPECT_TRUE(Debug::Contains("carried " + std::to_string(all.size()) + " readable entries"));
}

TEST_F(Store, AFolderThatCannotBeCreatedKeepsTheStoreInMemory) {
  WriteBytes(fs::path(dir_) / "file", "x");
  PlayerPrefs::Open(dir_ + "/file/sub");
  EXPECT_TRUE(Debug::Contains("memory only"));
  PlayerPrefs::SetInt("AllStar", 3);
  EXPECT_EQ(PlayerPrefs::GetInt("AllStar"), 3);
}

// Operation n of the writer child: even ones write an integer, odd ones a
// text, over six keys of each type.
std::string OpKey(int64_t n) { return (n % 2 ? "s" : "i") + std::to_string(n / 2 % 6); }
PrefValue OpValue(int64_t n) {
  if (n % 2 == 0) return int32_t(n);
  return "v" + std::to_string(n) + std::string(size_t(n % 97), 'x');
}

TEST_F(Store, EveryReturnedWriteSurvivesSigkill) {
  constexpr int kRuns = 200;
  std::mt19937 rng(20261223);
  std::uniform_int_distribution<int> pause(0, 3000);  // microseconds
  std::map<std::string, PrefValue> known;             // verified after earlier runs
  int64_t writes = 0, cutMidWrite = 0;
  auto t0 = std::chrono::steady_clock::now();

  for (int run = 0; run < kRuns; ++run) {
    const int64_t first = int64_t(run) * 1000000 + 1;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(fds[0]);
      try {
        PlayerPrefs::Open(dir_);
        for (int64_t n = first;; ++n) {
          PrefValue v = OpValue(n);
          if (auto* i = std::get_if<int32_t>(&v))
            PlayerPrefs::SetInt(OpKey(n), *i);
          else
            PlayerPrefs::SetString(OpKey(n), std::get<std::string>(v));
          if (n % 50 == 0) PlayerPrefs::Save();
          if (write(fds[1], &n, sizeof n) != sizeof n) _exit(3);
        }
      } catch (...) {
      }
      _exit(4);
    }
    close(fds[1]);
    // Wait for the first returned write, so a slow start (a sanitizer build)
    // still puts every kill among the writes.
    int64_t last = first - 1, n;
    if (read(fds[0], &n, sizeof n) == sizeof n) last = n;
    usleep(useconds_t(pause(rng)));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, status " << status;
    while (read(fds[0], &n, sizeof n) == sizeof n) last = n;
    close(fds[0]);
    writes += last - first + 1;

    if (last >= first || fs::exists(file_)) {
      ASSERT_EQ(Pragma(file_, "PRAGMA integrity_check"), "ok") << "run " << run;
    }
    PlayerPrefs::Open(dir_);
    auto all = PlayerPrefs::All();
    PlayerPrefs::Close();
    for (int k = 0; k < 12; ++k) {
      std::string key = (k % 2 ? "s" : "i") + std::to_string(k / 2);
      // The value of the last returned write to the key, or an older one
      // when this run did not reach it; the write cut short may have landed.
      std::optional<PrefValue> want;
      if (auto it = known.find(key); it != known.end()) want = it->second;
      for (int64_t op = last; op >= first && op > last - 12; --op)
        if (OpKey(op) == key) {
          want = OpValue(op);
          break;
        }
      auto it = all.find(key);
      bool inFlight = OpKey(last + 1) == key && it != all.end() && it->second == OpValue(last + 1);
      if (inFlight && (!want || it->second != *want)) ++cutMidWrite;
      if (!inFlight) {
        ASSERT_EQ(it != all.end(), want.has_value()) << "run " << run << " key " << key;
        if (want) {
          ASSERT_EQ(it->second, *want) << "run " << run << " key " << key;
        }
      }
      if (it != all.end()) known[key] = it->second;
    }
  }
  for (auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().find("corrupt"), std::string::npos) << e.path();
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  RecordProperty("runs", kRuns);
  RecordProperty("writes", int(writes));
  RecordProperty("landedUnreported", int(cutMidWrite));
  RecordProperty("seconds", std::to_string(secs));
  EXPECT_GT(writes, kRuns);  // the kills did land among the writes
}

}  // namespace
