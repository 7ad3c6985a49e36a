// The preference store on disk: one SQLite table, one row per key with its
// type. WAL journal with synchronous=NORMAL: a write that has returned is in
// the WAL file and survives the game being killed; a checkpoint (Flush) also
// syncs it to the disk, so it survives power loss.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

// An exclusive flock on the data folder's lock file, held while the store is
// open: two instances writing one store would interleave their records.
class FolderLock {
 public:
  enum class Result { Held, InUse, Denied, Failed };
  FolderLock() = default;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }
  Result Take(const std::string& file, std::string& why) {
    fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      int e = errno;
      why = "cannot open " + file + ": " + std::strerror(e);
      return e == EACCES || e == EPERM || e == EROFS ? Result::Denied : Result::Failed;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return Result::Held;
    int e = errno;
    ::close(fd_);
    fd_ = -1;
    why = std::strerror(e);
    return e == EWOULDBLOCK ? Result::InUse : Result::Failed;
  }

 private:
  int fd_ = -1;
};

class SqlitePrefs final : public PrefsBackend {
 public:
  SqlitePrefs(std::string file, std::shared_ptr<FolderLock> lock) : lock_(std::move(lock)), file_(std::move(file)) {
    std::error_code ec;
    // SQLite syncs the folder for its journals but not for a new database
    // file; the first flush does it, so a fresh store survives power loss.
    newFile_ = !fs::exists(file_, ec);
  }
  ~SqlitePrefs() override {
    if (!open_) return;
    if (!sqlite3_get_autocommit(db_)) Exec("ROLLBACK");  // never committed: not part of the record
    Flush();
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
    if (Refused("write \"" + k + "\"")) return;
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
      Failed("write \"" + k + "\"");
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
    if (Refused("delete \"" + k + "\"")) return;
    Use u(del_);
    BindText(u.s, 1, k);
    if (sqlite3_step(u.s) != SQLITE_DONE) Failed("delete \"" + k + "\"");
  }

  void DeleteAll() override {
    if (Refused("delete every entry")) return;
    if (Exec("DELETE FROM prefs") != SQLITE_OK) Failed("delete every entry");
  }

  // IMMEDIATE takes the write lock at once, so the transaction cannot fail
  // half way for want of it.
  void Begin() override {
    inTxn_ = true;
    txnFailed_ = Exec("BEGIN IMMEDIATE") != SQLITE_OK;
    if (txnFailed_) Report("begin a transaction");
  }

  bool Commit() override {
    if (!inTxn_) return true;
    bool ok = !txnFailed_;
    if (ok && Exec("COMMIT") != SQLITE_OK) {
      Report("commit");
      ok = false;
    }
    if (!ok) EndFailed();
    inTxn_ = txnFailed_ = false;
    return ok;
  }

  void Rollback() override {
    if (!inTxn_) return;
    EndFailed();
    inTxn_ = txnFailed_ = false;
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
  // A failed write inside a transaction dooms it; outside, it is only logged.
  void Failed(const std::string& what) {
    Report(what);
    if (inTxn_) txnFailed_ = true;
  }
  // The rest of a doomed transaction is not written: without the lock of
  // BEGIN each write would commit on its own.
  bool Refused(const std::string& what) {
    if (!inTxn_ || !txnFailed_) return false;
    Debug::LogError("PlayerPrefs: did not " + what + " in " + file_ + ": the transaction it belongs to failed");
    return true;
  }
  void EndFailed() {
    if (!sqlite3_get_autocommit(db_) && Exec("ROLLBACK") != SQLITE_OK) Report("roll back");
    Debug::LogError("PlayerPrefs: a transaction in " + file_ + " was rolled back; the store keeps what it held before");
  }

  std::shared_ptr<FolderLock> lock_;  // first, so it is released after the file is closed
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
  bool inTxn_ = false;
  bool txnFailed_ = false;
  Stmt get_, set_, has_, del_;
  std::set<std::string> badRows_;  // logged once each
};

// Whether a path exists; an error other than "not found" (an unreadable
// folder) is no answer, and nothing may be moved on a guess.
enum class Presence { Absent, Present, Unknown };
Presence Look(const fs::path& p, std::string* why = nullptr) {
  std::error_code ec;
  auto st = fs::symlink_status(p, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    if (why) *why = p.string() + ": " + ec.message();
    return Presence::Unknown;
  }
  return fs::exists(st) ? Presence::Present : Presence::Absent;
}

// Renames the store file and its journals to "<file>.corrupt-<n>" (and
// "-wal" etc. after it, so the copy still opens as a database). Returns the
// new name, or empty when the file could not be moved.
std::string MoveAside(const std::string& file) {
  std::string why;
  for (int n = 1; n < 10000; ++n) {
    std::string aside = file + ".corrupt-" + std::to_string(n);
    Presence a = Look(aside, &why), aw = Look(aside + "-wal", &why);
    if (a == Presence::Unknown || aw == Presence::Unknown) break;
    if (a == Presence::Present || aw == Presence::Present) continue;
    std::error_code ec;
    Presence f = Look(file, &why);
    if (f == Presence::Unknown) break;
    if (f == Presence::Present) {
      fs::rename(file, aside, ec);
      if (ec) {
        Debug::LogError("PlayerPrefs: could not move " + file + " aside: " + ec.message());
        return {};
      }
    }
    // A journal left beside a fresh file would be replayed into it.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
      Presence j = Look(file + suffix, &why);
      if (j == Presence::Absent) continue;
      if (j == Presence::Present) fs::rename(file + suffix, aside + suffix, ec);
      if (j == Presence::Unknown || ec) {
        Debug::LogError("PlayerPrefs: could not move " + file + suffix + " aside: " + (ec ? ec.message() : why));
        return {};
      }
    }
    return aside;
  }
  Debug::LogError("PlayerPrefs: could not move " + file + " aside: " + (why.empty() ? "no free name" : why));
  return {};
}

std::unique_ptr<PrefsBackend> InMemory(const std::string& why) {
  Debug::LogError("PlayerPrefs: " + why + "; this run keeps its preferences in memory only");
  return MakeMemoryPrefs();
}

// The error of opening the store file (or a journal beside it) for reading
// and writing when it is a matter of rights (another owner, a read-only
// disk), else 0. SQLite would report these as a file it cannot open, which
// must not be mistaken for damage.
int AccessError(const std::string& file, std::string& which) {
  for (const char* suffix : {"", "-wal", "-shm"}) {
    std::string f = file + suffix;
    int fd = ::open(f.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
      ::close(fd);
      continue;
    }
    int e = errno;
    if (e == EACCES || e == EPERM || e == EROFS) {
      which = f;
      return e;
    }
  }
  return 0;
}

// Every readable entry of a store file this run may not write, for a
// memory store that starts from them.
std::map<std::string, PrefValue> ReadOnlyEntries(const std::string& file) {
  std::map<std::string, PrefValue> m;
  // immutable=1 when the journals cannot be shared: the last checkpoint's
  // state, still better than nothing.
  for (const std::string& uri : {"file:" + file + "?mode=ro", "file:" + file + "?immutable=1"}) {
    sqlite3* db = nullptr;
    sqlite3_stmt* s = nullptr;
    bool ok = sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, "SELECT key, type, value FROM prefs", -1, &s, nullptr) == SQLITE_OK;
    int rc = SQLITE_ERROR;
    if (ok)
      while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        PrefValue v;
        if (sqlite3_column_type(s, 0) == SQLITE_TEXT && Decode(s, 1, v)) m[ColumnText(s, 0)] = std::move(v);
      }
    sqlite3_finalize(s);
    sqlite3_close_v2(db);
    if (ok && rc == SQLITE_DONE) return m;
    m.clear();
  }
  return m;
}

std::unique_ptr<PrefsBackend> NotPermitted(const std::string& file, const std::string& why) {
  auto mem = MakeMemoryPrefs();
  auto entries = ReadOnlyEntries(file);
  for (auto& [k, v] : entries) mem->Set(k, v);
  Debug::LogError("PlayerPrefs: " + why + "; nothing was moved or changed. This run keeps its progress in memory only" +
                  (entries.empty()
                       ? std::string(" and starts without the saved progress")
                       : ", starting from the " + std::to_string(entries.size()) + " entries it could read") +
                  "; give this user back the rights to the data folder to save again");
  return mem;
}
}  // namespace

std::unique_ptr<PrefsBackend> MakeSqlitePrefs(const std::string& dataDir, bool* folderInUse) {
  if (folderInUse) *folderInUse = false;
  std::error_code ec;
  fs::create_directories(dataDir, ec);
  if (ec) return InMemory("cannot create the data folder " + dataDir + " (" + ec.message() + ")");
  std::string file = (fs::path(dataDir) / kPrefsFileName).string();

  std::string why;
  auto lock = std::make_shared<FolderLock>();
  switch (lock->Take((fs::path(dataDir) / kLockFileName).string(), why)) {
    case FolderLock::Result::Held:
      break;
    case FolderLock::Result::InUse:
      if (folderInUse) *folderInUse = true;
      return InMemory("the data folder " + dataDir + " is in use by another running instance of the game");
    case FolderLock::Result::Denied:
      return NotPermitted(file, "this user may not write in the data folder or its lock file (" + why + ")");
    case FolderLock::Result::Failed:
      return InMemory("cannot lock the data folder " + dataDir + " (" + why + ")");
  }
  std::string which;
  if (int e = AccessError(file, which))
    return NotPermitted(file, "this user may not read and write " + which + " (" + std::strerror(e) + ")");

  auto store = std::make_unique<SqlitePrefs>(file, lock);
  OpenFailure f = store->Open(why);
  if (f == OpenFailure::None) return store;
  store.reset();
  if (f == OpenFailure::Unavailable) return InMemory("cannot open " + file + " (" + why + ")");

  std::string aside = MoveAside(file);
  if (aside.empty()) return InMemory(file + " is damaged (" + why + ") and could not be moved aside");
  Debug::LogError("PlayerPrefs: " + file + " is damaged (" + why + "); moved it to " + aside +
                  " and started a fresh store");
  store = std::make_unique<SqlitePrefs>(file, lock);
  if (store->Open(why) != OpenFailure::None) return InMemory("cannot create a fresh " + file + " (" + why + ")");
  if (int n = store->CarryOver(aside); n > 0)
    Debug::LogWarning("PlayerPrefs: carried " + std::to_string(n) + " readable entries over from " + aside);
  store->Flush();
  return store;
}

}  // namespace nest
