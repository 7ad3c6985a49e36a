// The preference store on disk: one SQLite table, one row per key with its
// type. WAL journal with synchronous=NORMAL: a write that has returned is in
// the WAL file and survives the game being killed; a checkpoint (Flush) also
// syncs it to the disk, so it survives power loss.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <system_error>

#include "platform/log.h"
#include "platform/prefs.h"

namespace nest {

namespace {
namespace fs = std::filesystem;

// The CHECKs keep every row decodable: the type column names the storage
// class and integers stay 32-bit.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS prefs("
    "key TEXT PRIMARY KEY NOT NULL,"
    "type TEXT NOT NULL,"
    "value NOT NULL,"
    "CHECK((type = 'int' AND typeof(value) = 'integer' AND value BETWEEN -2147483648 AND 2147483647)"
    " OR (type = 'string' AND typeof(value) = 'text'))"
    ") WITHOUT ROWID";

constexpr const char* kKindInt = "int";
constexpr const char* kKindString = "string";

// Why an open failed: a damaged file is moved aside, anything else (busy,
// I/O, permissions) leaves the file alone.
enum class OpenFailure { None, Damaged, Unavailable };

OpenFailure Classify(int rc) {
  switch (rc & 0xff) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_CANTOPEN:
    case SQLITE_ERROR:  // a foreign schema: our statements do not prepare
    case SQLITE_CONSTRAINT:
    case SQLITE_MISMATCH:
      return OpenFailure::Damaged;
    default:
      return OpenFailure::Unavailable;
  }
}

class Stmt {
 public:
  Stmt() = default;
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;
  ~Stmt() { sqlite3_finalize(s_); }
  int Prepare(sqlite3* db, const char* sql) {
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s_, nullptr);
  }
  sqlite3_stmt* get() const { return s_; }

 private:
  sqlite3_stmt* s_ = nullptr;
};

// Resets a cached statement however the use ends.
struct Use {
  explicit Use(const Stmt& stmt) : s(stmt.get()) {}
  ~Use() {
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
  sqlite3_stmt* s;
};

void BindText(sqlite3_stmt* s, int i, const std::string& t) {
  sqlite3_bind_text(s, i, t.data(), int(t.size()), SQLITE_TRANSIENT);
}

std::string ColumnText(sqlite3_stmt* s, int i) {
  auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
  return p ? std::string(p, size_t(sqlite3_column_bytes(s, i))) : std::string();
}

// A row's value, or nothing when the row does not hold what its type says.
bool Decode(sqlite3_stmt* s, int typeCol, PrefValue& out) {
  std::string kind = ColumnText(s, typeCol);
  int storage = sqlite3_column_type(s, typeCol + 1);
  if (kind == kKindInt && storage == SQLITE_INTEGER) {
    sqlite3_int64 v = sqlite3_column_int64(s, typeCol + 1);
    if (v < INT32_MIN || v > INT32_MAX) return false;
    out = int32_t(v);
    return true;
  }
  if (kind == kKindString && storage == SQLITE_TEXT) {
    out = ColumnText(s, typeCol + 1);
    return true;
  }
  return false;
}

class SqlitePrefs final : public PrefsBackend {
 public:
  explicit SqlitePrefs(std::string file) : file_(std::move(file)) {
    std::error_code ec;
    // SQLite syncs the folder for its journals but not for a new database
    // file; the first flush does it, so a fresh store survives power loss.
    newFile_ = !fs::exists(file_, ec);
  }
  ~SqlitePrefs() override {
    if (open_) Flush();
  }

  // Opens and checks the file; on failure `why` says what went wrong.
  OpenFailure Open(std::string& why) {
    int rc = sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) return Fail(rc, why);
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, 1000);
    // Checked before anything is written, so a file that turns out not to
    // be ours is moved aside exactly as it was.
    std::string check;
    if ((rc = Scalar("PRAGMA integrity_check", check)) != SQLITE_OK) return Fail(rc, why);
    if (check != "ok") {
      why = "integrity check: " + check;
      return OpenFailure::Damaged;
    }
    if ((rc = Exec(kSchema)) != SQLITE_OK) return Fail(rc, why);
    if ((rc = get_.Prepare(db_, "SELECT type, value FROM prefs WHERE key = ?1")) != SQLITE_OK ||
        (rc = set_.Prepare(db_, "INSERT OR REPLACE INTO prefs(key, type, value) VALUES(?1, ?2, ?3)")) != SQLITE_OK ||
        (rc = has_.Prepare(db_, "SELECT 1 FROM prefs WHERE key = ?1")) != SQLITE_OK ||
        (rc = del_.Prepare(db_, "DELETE FROM prefs WHERE key = ?1")) != SQLITE_OK)
      return Fail(rc, why);
    std::string mode;
    if ((rc = Scalar("PRAGMA journal_mode=WAL", mode)) != SQLITE_OK) return Fail(rc, why);
    wal_ = mode == "wal";
    if (!wal_)
      Debug::LogWarning("PlayerPrefs: " + file_ + " cannot use a WAL journal (" + mode +
                        "); every write is synced instead");
    if ((rc = Exec(wal_ ? "PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=FULL")) != SQLITE_OK) return Fail(rc, why);
    open_ = true;
    return OpenFailure::None;
  }

  bool Get(const std::string& k, PrefValue& out) override {
    Use u(get_);
    BindText(u.s, 1, k);
    int rc = sqlite3_step(u.s);
    if (rc == SQLITE_DONE) return false;
    if (rc != SQLITE_ROW) {
      Report("read \"" + k + "\"");
      return false;
    }
    if (Decode(u.s, 0, out)) return true;
    if (badRows_.insert(k).second)
      Debug::LogError("PlayerPrefs: the entry \"" + k + "\" in " + file_ + " is unreadable; it reads as absent");
    return false;
  }

  void Set(const std::string& k, const PrefValue& v) override {
    Use u(set_);
    BindText(u.s, 1, k);
    if (auto* i = std::get_if<int32_t>(&v)) {
      sqlite3_bind_text(u.s, 2, kKindInt, -1, SQLITE_STATIC);
      sqlite3_bind_int(u.s, 3, *i);
    } else {
      sqlite3_bind_text(u.s, 2, kKindString, -1, SQLITE_STATIC);
      BindText(u.s, 3, std::get<std::string>(v));
    }
    if (sqlite3_step(u.s) != SQLITE_DONE)
      Report("write \"" + k + "\"");
    else
      badRows_.erase(k);
  }

  bool Has(const std::string& k) override {
    Use u(has_);
    BindText(u.s, 1, k);
    int rc = sqlite3_step(u.s);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) Report("look up \"" + k + "\"");
    return rc == SQLITE_ROW;
  }

  void Delete(const std::string& k) override {
    Use u(del_);
    BindText(u.s, 1, k);
    if (sqlite3_step(u.s) != SQLITE_DONE) Report("delete \"" + k + "\"");
  }

  void DeleteAll() override {
    if (Exec("DELETE FROM prefs") != SQLITE_OK) Report("delete every entry");
  }

  void Flush() override {
    int rc = SQLITE_OK;
    if (wal_) {  // otherwise synchronous=FULL already synced every commit
      int logFrames = 0, done = 0;
      rc = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &done);
      if (rc != SQLITE_OK) Report("flush");
    }
    if (newFile_ && rc == SQLITE_OK) {
      std::string dir = fs::path(file_).parent_path().string();
      int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd >= 0 && ::fsync(fd) == 0) newFile_ = false;
      if (fd >= 0) ::close(fd);
    }
  }

  std::map<std::string, PrefValue> All() override {
    std::map<std::string, PrefValue> m;
    Stmt s;
    if (s.Prepare(db_, "SELECT key, type, value FROM prefs") != SQLITE_OK) {
      Report("list the entries");
      return m;
    }
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
      PrefValue v;
      if (Decode(s.get(), 1, v)) m[ColumnText(s.get(), 0)] = std::move(v);
    }
    if (rc != SQLITE_DONE) Report("list the entries");
    return m;
  }

  // Copies every readable entry of a damaged store file into this one.
  int CarryOver(const std::string& damagedFile) {
    sqlite3* old = nullptr;
    int n = 0;
    if (sqlite3_open_v2(damagedFile.c_str(), &old, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
      // The damaged copy is evidence: never checkpoint into it.
      sqlite3_db_config(old, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
      sqlite3_exec(old, "PRAGMA query_only=1", nullptr, nullptr, nullptr);
      sqlite3_stmt* s = nullptr;
      if (sqlite3_prepare_v2(old, "SELECT key, type, value FROM prefs", -1, &s, nullptr) == SQLITE_OK) {
        Exec("BEGIN");
        while (sqlite3_step(s) == SQLITE_ROW) {
          PrefValue v;
          if (sqlite3_column_type(s, 0) != SQLITE_TEXT || !Decode(s, 1, v)) continue;
          Set(ColumnText(s, 0), v);
          ++n;
        }
        Exec("COMMIT");
      }
      sqlite3_finalize(s);
    }
    sqlite3_close_v2(old);
    return n;
  }

 private:
  OpenFailure Fail(int rc, std::string& why) {
    why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    return Classify(rc);
  }
  int Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
  // The first column of the first row of a statement.
  int Scalar(const char* sql, std::string& out) {
    Stmt s;
    int rc = s.Prepare(db_, sql);
    if (rc != SQLITE_OK) return rc;
    rc = sqlite3_step(s.get());
    if (rc == SQLITE_ROW) out = ColumnText(s.get(), 0);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
  }
  void Report(const std::string& what) {
    Debug::LogError("PlayerPrefs: could not " + what + " in " + file_ + ": " + sqlite3_errmsg(db_));
  }

  std::string file_;
  // Declared before the statements, so it closes after they are finalised.
  struct Handle {
    sqlite3* p = nullptr;
    ~Handle() { sqlite3_close_v2(p); }
  } handle_;
  sqlite3*& db_ = handle_.p;
  bool open_ = false;
  bool wal_ = false;
  bool newFile_ = false;
  Stmt get_, set_, has_, del_;
  std::set<std::string> badRows_;  // logged once each
};

bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

// Renames the store file and its journals to "<file>.corrupt-<n>" (and
// "-wal" etc. after it, so the copy still opens as a database). Returns the
// new name, or empty when the file could not be moved.
std::string MoveAside(const std::string& file) {
  for (int n = 1; n < 10000; ++n) {
    std::string aside = file + ".corrupt-" + std::to_string(n);
    if (Exists(aside) || Exists(aside + "-wal")) continue;
    std::error_code ec;
    if (Exists(file)) {
      fs::rename(file, aside, ec);
      if (ec) {
        Debug::LogError("PlayerPrefs: could not move " + file + " aside: " + ec.message());
        return {};
      }
    }
    // A journal left beside a fresh file would be replayed into it.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
      if (!Exists(file + suffix)) continue;
      fs::rename(file + suffix, aside + suffix, ec);
      if (ec) {
        Debug::LogError("PlayerPrefs: could not move " + file + suffix + " aside: " + ec.message());
        return {};
      }
    }
    return aside;
  }
  return {};
}

std::unique_ptr<PrefsBackend> InMemory(const std::string& why) {
  Debug::LogError("PlayerPrefs: " + why + "; this run keeps its preferences in memory only");
  return MakeMemoryPrefs();
}
}  // namespace

std::unique_ptr<PrefsBackend> MakeSqlitePrefs(const std::string& dataDir) {
  std::error_code ec;
  fs::create_directories(dataDir, ec);
  if (ec) return InMemory("cannot create the data folder " + dataDir + " (" + ec.message() + ")");
  std::string file = (fs::path(dataDir) / kPrefsFileName).string();

  auto store = std::make_unique<SqlitePrefs>(file);
  std::string why;
  OpenFailure f = store->Open(why);
  if (f == OpenFailure::None) return store;
  store.reset();
  if (f == OpenFailure::Unavailable) return InMemory("cannot open " + file + " (" + why + ")");

  std::string aside = MoveAside(file);
  if (aside.empty()) return InMemory(file + " is damaged (" + why + ") and could not be moved aside");
  Debug::LogError("PlayerPrefs: " + file + " is damaged (" + why + "); moved it to " + aside +
                  " and started a fresh store");
  store = std::make_unique<SqlitePrefs>(file);
  if (store->Open(why) != OpenFailure::None) return InMemory("cannot create a fresh " + file + " (" + why + ")");
  if (int n = store->CarryOver(aside); n > 0)
    Debug::LogWarning("PlayerPrefs: carried " + std::to_string(n) + " readable entries over from " + aside);
  store->Flush();
  return store;
}

}  // namespace nest
