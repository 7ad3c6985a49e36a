// The key-value preference store: named 32-bit integer and text entries,
// each read with a default.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>

namespace nest {

using PrefValue = std::variant<int32_t, std::string>;

// A storage backend (SQLite on disk, or memory for tests).
class PrefsBackend {
 public:
  virtual ~PrefsBackend() = default;
  virtual bool Get(const std::string& key, PrefValue& out) = 0;
  virtual void Set(const std::string& key, const PrefValue& v) = 0;
  virtual bool Has(const std::string& key) = 0;
  virtual void Delete(const std::string& key) = 0;
  virtual void DeleteAll() = 0;
  virtual void Flush() = 0;
  virtual std::map<std::string, PrefValue> All() = 0;
  // One transaction at a time (PlayerPrefs nests them). Commit returns false
  // when a write inside failed or the commit itself did, and then nothing
  // of the transaction is kept.
  virtual void Begin() = 0;
  virtual bool Commit() = 0;
  virtual void Rollback() = 0;
};

class PlayerPrefs {
 public:
  static int GetInt(const std::string& key, int defaultValue = 0);
  static std::string GetString(const std::string& key, const std::string& defaultValue = "");
  static float GetFloat(const std::string& key, float defaultValue = 0);
  static void SetInt(const std::string& key, int value);
  static void SetString(const std::string& key, const std::string& value);
  static bool HasKey(const std::string& key);
  static void DeleteKey(const std::string& key);
  static void DeleteAll();
  // Makes every write durable (also on power loss).
  static void Save();
  static std::map<std::string, PrefValue> All();

  // Writes that record one fact together: a kill or a failed write leaves
  // the store as it was before the outermost transaction began. A
  // transaction opened inside another joins it; only the outermost one
  // commits, and a joined one that ends without Commit dooms the whole.
  // Ending without Commit (an early return, an exception) rolls back.
  //   PlayerPrefs::Transaction t;
  //   PlayerPrefs::SetInt("AllStar", total - price);
  //   PlayerPrefs::SetInt("skin3", 1);
  //   t.Commit();
  class Transaction {
   public:
    Transaction();
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    // False when the writes were rolled back (by a failed write, or by a
    // joined transaction that gave up). A joined transaction's Commit
    // returns true and leaves the outcome to the outermost one.
    bool Commit();

   private:
    bool done_ = false;
    bool kept_ = false;
    unsigned store_;
  };
  // Runs `writes` in a transaction; false when it was rolled back.
  template <class F>
  static bool Atomically(F&& writes) {
    Transaction t;
    writes();
    return t.Commit();
  }
  static bool InTransaction();

  // True when the data folder is held by another running instance: the
  // store was not opened and this run keeps its preferences in memory.
  static bool FolderInUse();

  // Opens the store in a data folder; an empty folder means memory only.
  static void Open(const std::string& dataDir);
  static void UseBackend(std::unique_ptr<PrefsBackend> b);
  static void Close();
  static PrefsBackend& Backend();
};

std::unique_ptr<PrefsBackend> MakeMemoryPrefs();

// The store file inside the data folder.
inline constexpr const char* kPrefsFileName = "prefs.sqlite";
// The lock file beside it: held (flock) by the running instance that owns
// the folder.
inline constexpr const char* kLockFileName = "prefs.lock";
// The SQLite store in a data folder (created when missing). Never fails: a
// damaged store file is moved aside as "prefs.sqlite.corrupt-<n>"
// (whatever could still be read is carried over) and a fresh store starts.
// A file or folder this user may not read or write is left alone and the
// run keeps its preferences in memory (starting from the file's entries
// when it can still be read); so does a folder held by another instance,
// which sets `folderInUse`. Every problem is logged.
std::unique_ptr<PrefsBackend> MakeSqlitePrefs(const std::string& dataDir, bool* folderInUse = nullptr);

}  // namespace nest
