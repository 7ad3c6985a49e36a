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

  // Opens the store in a data folder; an empty folder means memory only.
  static void Open(const std::string& dataDir);
  static void UseBackend(std::unique_ptr<PrefsBackend> b);
  static void Close();
  static PrefsBackend& Backend();
};

std::unique_ptr<PrefsBackend> MakeMemoryPrefs();

// The store file inside the data folder.
inline constexpr const char* kPrefsFileName = "prefs.sqlite";
// The SQLite store in a data folder (created when missing). Never fails: a
// store file that cannot be opened or is damaged is moved aside as
// "prefs.sqlite.corrupt-<n>" (whatever could still be read is carried over)
// and a fresh store starts; when even that is impossible the store lives in
// memory for this run. Every problem is logged.
std::unique_ptr<PrefsBackend> MakeSqlitePrefs(const std::string& dataDir);

}  // namespace nest
