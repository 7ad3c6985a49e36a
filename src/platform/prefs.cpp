#include "platform/prefs.h"

#include <cstdlib>
#include <set>

#include "platform/boot_state.h"
#include "platform/log.h"

namespace nest {

namespace {
class MemoryPrefs final : public PrefsBackend {
 public:
  bool Get(const std::string& k, PrefValue& out) override {
    auto it = m_.find(k);
    if (it == m_.end()) return false;
    out = it->second;
    return true;
  }
  void Set(const std::string& k, const PrefValue& v) override { m_[k] = v; }
  bool Has(const std::string& k) override { return m_.count(k) > 0; }
  void Delete(const std::string& k) override { m_.erase(k); }
  void DeleteAll() override { m_.clear(); }
  void Flush() override {}
  std::map<std::string, PrefValue> All() override { return m_; }
  void Begin() override {
    before_ = m_;
    inTxn_ = true;
  }
  bool Commit() override {
    before_.clear();
    inTxn_ = false;
    return true;
  }
  void Rollback() override {
    if (!inTxn_) return;
    m_ = std::move(before_);
    before_.clear();
    inTxn_ = false;
  }

 private:
  std::map<std::string, PrefValue> m_;
  std::map<std::string, PrefValue> before_;
  bool inTxn_ = false;
};

std::unique_ptr<PrefsBackend>& backend() {
  static std::unique_ptr<PrefsBackend> b = MakeMemoryPrefs();
  return b;
}

// Keys already reported as read with the other type (once per key and store).
std::set<std::string>& mismatched() {
  static std::set<std::string> s;
  return s;
}
// The open transaction, shared by the nested Transaction scopes.
struct TransactionState {
  int depth = 0;
  bool doomed = false;        // a joined scope ended without Commit
  bool flushPending = false;  // Save() inside: flush once it is committed
};
TransactionState g_txn;
// Counts store changes: a scope begun on an earlier store leaves the
// current one alone.
unsigned g_store = 0;
bool g_folderInUse = false;
NEST_BOOT_RESET(g_txn = {});

// A new store never inherits an open transaction of the old one.
void ResetStoreState() {
  mismatched().clear();
  g_txn = {};
  ++g_store;
}

void ReportMismatch(const std::string& key, const char* stored, const char* asked) {
  if (mismatched().insert(key).second)
    Debug::LogWarning("PlayerPrefs: \"" + key + "\" holds " + stored + " but was read as " + asked +
                      "; the reader's default is used");
}
}  // namespace

std::unique_ptr<PrefsBackend> MakeMemoryPrefs() { return std::make_unique<MemoryPrefs>(); }

PrefsBackend& PlayerPrefs::Backend() { return *backend(); }
void PlayerPrefs::UseBackend(std::unique_ptr<PrefsBackend> b) {
  backend() = std::move(b);
  ResetStoreState();
  g_folderInUse = false;
}

void PlayerPrefs::Open(const std::string& dataDir) {
  backend().reset();  // the old store closes (and frees its folder) before the new one opens
  ResetStoreState();
  g_folderInUse = false;
  backend() = dataDir.empty() ? MakeMemoryPrefs() : MakeSqlitePrefs(dataDir, &g_folderInUse);
}
void PlayerPrefs::Close() {
  if (g_txn.depth > 0) backend()->Rollback();  // a scope still open never committed
  backend()->Flush();
  backend().reset();
  ResetStoreState();
  g_folderInUse = false;
  backend() = MakeMemoryPrefs();
}
bool PlayerPrefs::FolderInUse() { return g_folderInUse; }

PlayerPrefs::Transaction::Transaction() : store_(g_store) {
  if (g_txn.depth++ == 0) {
    g_txn.doomed = false;
    backend()->Begin();
  }
}

PlayerPrefs::Transaction::~Transaction() {
  if (done_ || store_ != g_store) return;
  // Ended without Commit: the whole fact is dropped.
  g_txn.doomed = true;
  if (--g_txn.depth > 0) return;
  backend()->Rollback();
  g_txn = {};
}

bool PlayerPrefs::Transaction::Commit() {
  if (done_) return kept_;
  done_ = true;
  if (store_ != g_store) return kept_ = false;  // its store was closed under it
  if (--g_txn.depth > 0) return kept_ = true;
  kept_ = !g_txn.doomed && backend()->Commit();
  if (g_txn.doomed) backend()->Rollback();
  bool flush = g_txn.flushPending;
  g_txn = {};
  if (kept_ && flush) backend()->Flush();
  return kept_;
}

bool PlayerPrefs::InTransaction() { return g_txn.depth > 0; }

int PlayerPrefs::GetInt(const std::string& k, int d) {
  PrefValue v;
  if (!backend()->Get(k, v)) return d;
  if (auto* i = std::get_if<int32_t>(&v)) return *i;
  ReportMismatch(k, "text", "an integer");
  return d;
}
std::string PlayerPrefs::GetString(const std::string& k, const std::string& d) {
  PrefValue v;
  if (!backend()->Get(k, v)) return d;
  if (auto* s = std::get_if<std::string>(&v)) return *s;
  ReportMismatch(k, "an integer", "text");
  return d;
}
float PlayerPrefs::GetFloat(const std::string& k, float d) {
  PrefValue v;
  if (!backend()->Get(k, v)) return d;
  if (auto* s = std::get_if<std::string>(&v)) {
    char* end = nullptr;
    float f = std::strtof(s->c_str(), &end);
    return end && *end == 0 ? f : d;
  }
  return d;
}
void PlayerPrefs::SetInt(const std::string& k, int v) { backend()->Set(k, int32_t(v)); }
void PlayerPrefs::SetString(const std::string& k, const std::string& v) { backend()->Set(k, v); }
bool PlayerPrefs::HasKey(const std::string& k) { return backend()->Has(k); }
void PlayerPrefs::DeleteKey(const std::string& k) { backend()->Delete(k); }
void PlayerPrefs::DeleteAll() { backend()->DeleteAll(); }
void PlayerPrefs::Save() {
  if (g_txn.depth > 0)
    g_txn.flushPending = true;  // a checkpoint now would not hold the open transaction
  else
    backend()->Flush();
}
std::map<std::string, PrefValue> PlayerPrefs::All() { return backend()->All(); }

}  // namespace nest
