#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/resources.h"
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

// Transactions behave the same over both stores: a scope that commits keeps
// every write, one that ends without Commit keeps none, and a joined scope
// that gives up dooms the outer one.
class Transactions : public Store, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    Store::SetUp();
    PlayerPrefs::Open(GetParam() ? dir_ : "");
    PlayerPrefs::SetInt("AllStar", 5);
    PlayerPrefs::SetString("Level1", "win");
  }
  // Closes and reopens the file store, so what is checked is what is on disk.
  void Reopen() {
    if (!GetParam()) return;
    PlayerPrefs::Close();
    PlayerPrefs::Open(dir_);
  }
  void ExpectOld() {
    EXPECT_EQ(PlayerPrefs::GetInt("AllStar"), 5);
    EXPECT_EQ(PlayerPrefs::GetString("Level1"), "win");
    EXPECT_FALSE(PlayerPrefs::HasKey("Level2"));
  }
  static void WriteFact() {
    PlayerPrefs::SetInt("AllStar", 8);
    PlayerPrefs::DeleteKey("Level1");
    PlayerPrefs::SetString("Level2", "win");
  }
};

TEST_P(Transactions, ACommittedScopeKeepsEveryWriteAndSeesThemBeforeTheCommit) {
  {
    PlayerPrefs::Transaction t;
    WriteFact();
    EXPECT_TRUE(PlayerPrefs::InTransaction());
    EXPECT_EQ(PlayerPrefs::GetInt("AllStar"), 8);
    PlayerPrefs::Save();  // held until the commit
    EXPECT_TRUE(t.Commit());
    EXPECT_TRUE(t.Commit());  // a second call changes nothing
  }
  EXPECT_FALSE(PlayerPrefs::InTransaction());
  Reopen();
  EXPECT_EQ(PlayerPrefs::GetInt("AllStar"), 8);
  EXPECT_FALSE(PlayerPrefs::HasKey("Level1"));
  EXPECT_EQ(PlayerPrefs::GetString("Level2"), "win");
}

TEST_P(Transactions, AScopeLeftWithoutCommitKeepsNothing) {
  // By an early return or an exception alike.
  try {
    PlayerPrefs::Transaction t;
    WriteFact();
    throw std::runtime_error("price not paid");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(PlayerPrefs::InTransaction());
  ExpectOld();
  Reopen();
  ExpectOld();
}

TEST_P(Transactions, NestedScopesJoinTheOutermost) {
  // The inner commit is not the end: the outer one decides.
  {
    PlayerPrefs::Transaction outer;
    EXPECT_TRUE(PlayerPrefs::Atomically(WriteFact));
    EXPECT_TRUE(PlayerPrefs::InTransaction());
  }
  ExpectOld();
  // An inner scope that gives up dooms the outer, whose Commit says so.
  {
    PlayerPrefs::Transaction outer;
    PlayerPrefs::SetInt("AllStar", 9);
    { PlayerPrefs::Transaction inner; }
    PlayerPrefs::SetInt("AllStar", 10);
    EXPECT_FALSE(outer.Commit());
  }
  ExpectOld();
  // Both committing keep it all.
  EXPECT_TRUE(PlayerPrefs::Atomically([] { EXPECT_TRUE(PlayerPrefs::Atomically(WriteFact)); }));
  Reopen();
  EXPECT_EQ(PlayerPrefs::GetInt("AllStar"), 8);
  EXPECT_EQ(PlayerPrefs::GetString("Level2"), "win");
}

TEST_P(Transactions, AScopeOutlivingItsStoreLeavesTheNextOneAlone) {
  {
    PlayerPrefs::Transaction t;
    PlayerPrefs::SetInt("AllStar", 6);
    PlayerPrefs::Close();  // an uncommitted scope is dropped with its store
    PlayerPrefs::Open(GetParam() ? dir_ : "");
    EXPECT_FALSE(PlayerPrefs::InTransaction());
    PlayerPrefs::SetInt("Written", 1);
    EXPECT_FALSE(t.Commit());
  }
  EXPECT_EQ(PlayerPrefs::GetInt("Written"), 1);
  if (GetParam()) {
    EXPECT_EQ(PlayerPrefs::GetInt("AllStar"), 5);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, Transactions, ::testing::Bool(),
                         [](const auto& p) { return std::string(p.param ? "Sqlite" : "Memory"); });

// A write that fails inside a transaction (here a trigger standing in for
// a full disk) rolls the whole transaction back, and says so.
TEST_F(Store, AFailedWriteRollsTheWholeTransactionBack) {
  PlayerPrefs::Open(dir_);
  PlayerPrefs::SetInt("AllStar", 5);
  test::FailWritesOfKey(file_, "LastLevel");
  bool kept = PlayerPrefs::Atomically([] {
    PlayerPrefs::SetInt("AllStar", 8);
    PlayerPrefs::SetInt("LastLevel", 3);
    PlayerPrefs::SetString("Level2", "win");  // not even tried
  });
  EXPECT_FALSE(kept);
  EXPECT_EQ(PlayerPrefs::GetInt("AllStar"), 5);
  EXPECT_FALSE(PlayerPrefs::HasKey("Level2"));
  EXPECT_TRUE(Debug::Contains("could not write \"LastLevel\""));
  EXPECT_TRUE(Debug::Contains("was rolled back"));
  // The store goes on working outside the transaction.
  PlayerPrefs::SetInt("AllStar", 6);
  PlayerPrefs::Close();
  PlayerPrefs::Open(dir_);
  EXPECT_EQ(PlayerPrefs::GetInt("AllStar"), 6);
}

// Runs the game headless on `dataDir`; its output and exit status.
struct GameRun {
  int status = -1;
  std::string output;
};
// A copy of the game with its assets beside it, in a folder any user may
// enter: the build tree itself may sit in one only its owner can (a clone in
// a fresh `mktemp -d`), and the other user could not even start the game.
const std::string& GameAnyoneCanRun() {
  static const std::string exe = [] {
    static std::string dir = test::MakeTempDir("nest-game-copy");
    chmod(dir.c_str(), 0755);
    fs::copy_file(NEST_BINARY, dir + "/nestling");
    fs::copy(Resources::BuiltInAssetRoot(), dir + "/assets", fs::copy_options::recursive);
    std::atexit([] { test::RemoveTree(dir); });
    return dir + "/nestling";
  }();
  return exe;
}

GameRun RunGame(const std::string& dataDir, const std::string& extra, uid_t asUser = 0) {
  std::vector<std::string> args{
      asUser ? GameAnyoneCanRun() : std::string(NEST_BINARY), "--headless", "--seconds", "0.1", "--data-dir", dataDir};
  std::istringstream words(extra);
  for (std::string w; words >> w;) args.push_back(w);
  std::FILE* out = std::tmpfile();
  GameRun r;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fileno(out), 1);
    dup2(fileno(out), 2);
    if (asUser && (setgroups(0, nullptr) != 0 || setgid(asUser) != 0 || setuid(asUser) != 0)) _exit(126);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  std::rewind(out);
  for (int ch; (ch = std::fgetc(out)) != EOF;) r.output += char(ch);
  std::fclose(out);
  return r;
}

TEST_F(Store, ASecondInstanceOnTheSameFolderSaysSoAndExitsWithoutTouchingIt) {
  PlayerPrefs::Open(dir_);
  PlayerPrefs::SetInt("AllStar", 5);
  PlayerPrefs::Save();
  std::string before = ReadBytes(file_);
  GameRun second = RunGame(dir_, "--pref AllStar=99 --level 2");
  EXPECT_EQ(second.status, 2);
  EXPECT_NE(second.output.find("is in use by another running instance"), std::string::npos) << second.output;
  EXPECT_TRUE(ReadBytes(file_) == before);
  EXPECT_EQ(PlayerPrefs::GetInt("AllStar"), 5);
  // Once the first has closed the folder, the next one runs.
  PlayerPrefs::Close();
  GameRun next = RunGame(dir_, "--pref AllStar=99");
  EXPECT_EQ(next.status, 0) << next.output;
  PlayerPrefs::Open(dir_);
  EXPECT_EQ(PlayerPrefs::GetInt("AllStar"), 99);
}

// A store the player may not read or write (after a run as another user):
// nothing is moved or changed, one clear line says the run keeps its
// progress in memory, and the run works (from the saved entries when it
// can still read them). Run as an unprivileged user, as root reads anything.
struct Rights {
  const char* name;
  mode_t folder, file;
  bool entriesRead;  // the saved entries are there in memory
  const char* fragment;
};

class NoRights : public Store, public ::testing::WithParamInterface<Rights> {};

TEST_P(NoRights, LeaveTheStoreAloneAndKeepTheRunInMemory) {
  const Rights& c = GetParam();
  uid_t user = getuid() == 0 ? 65534 : 0;  // nobody, when the tests run as root
  PlayerPrefs::Open(dir_);
  PlayerPrefs::SetString("Level1", "win");
  PlayerPrefs::Close();
  fs::remove(fs::path(dir_) / kLockFileName);
  std::string before = ReadBytes(file_);
  std::string dump = test::MakeTempDir("nest-dump");
  ASSERT_EQ(chmod(dump.c_str(), 0777), 0);
  ASSERT_EQ(chmod(file_.c_str(), c.file), 0);
  ASSERT_EQ(chmod(dir_.c_str(), c.folder), 0);

  GameRun r = RunGame(dir_, "--pref NewKey=5 --dump " + dump + "/dump.json", user);
  chmod(dir_.c_str(), 0755);
  EXPECT_EQ(r.status, 0) << r.output;
  auto d = nlohmann::json::parse(ReadBytes(dump + "/dump.json"), nullptr, false);
  test::RemoveTree(dump);
  ASSERT_TRUE(d.is_object()) << r.output;
  std::string log;
  int memoryLines = 0;
  for (auto& l : d["log"]) {
    log += l.get<std::string>() + "\n";
    memoryLines += l.get<std::string>().find("in memory only") != std::string::npos;
  }
  EXPECT_NE(log.find(c.fragment), std::string::npos) << log;
  EXPECT_NE(log.find("nothing was moved or changed"), std::string::npos) << log;
  EXPECT_EQ(memoryLines, 1) << log;
  EXPECT_EQ(log.find("moved it to"), std::string::npos) << log;
  EXPECT_EQ(d["prefs"].value("NewKey", 0), 5);  // this run's progress, in memory
  EXPECT_EQ(d["prefs"].contains("Level1"), c.entriesRead);
  EXPECT_TRUE(ReadBytes(file_) == before);
  for (auto& e : fs::directory_iterator(dir_))
    EXPECT_EQ(e.path().filename().string().find("corrupt"), std::string::npos) << e.path();
}

INSTANTIATE_TEST_SUITE_P(Cases, NoRights,
                         ::testing::Values(Rights{"UnreadableFile", 0777, 0600, false, "may not read and write"},
                                           Rights{"ReadOnlyFile", 0777, 0644, true, "may not read and write"},
                                           Rights{"ReadOnlyFolder", 0755, 0644, true, "may not write"},
                                           Rights{"UnreadableFolder", 0700, 0600, false, "may not write"}),
                         [](const auto& p) { return std::string(p.param.name); });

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
