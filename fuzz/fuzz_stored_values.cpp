// Stored values: how the game decodes what it finds in its preference store
// (a file the player or a damaged disk may have changed) and the time texts
// it keeps there ("MM/dd/yyyy HH:mm:ss") and takes on the command line.
//
// Input: byte 0 picks the stored row's type name and storage class, the rest
// is the value (text as is, an integer or real from its first 8 bytes). The
// row is written with the store's CHECKs off, as a hand-edited or foreign
// file could hold it, and read back through every reader. The value text is
// also fed to the time text parsers.
#include <sqlite3.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "fuzz_support.h"
#include "level/progress.h"
#include "platform/prefs.h"
#include "platform/time.h"

using namespace nest;

namespace {

std::string g_dir;
sqlite3* g_raw = nullptr;  // a second connection that writes what the game never would
sqlite3_stmt* g_put = nullptr;

const char* const kTypeNames[] = {"int", "string", "float", "", "INT", "int ", "String"};

void CheckTimeText(const std::string& text) {
  if (auto t = progress::ParseTimeText(text)) {
    std::string again = progress::TimeText(*t);
    auto back = progress::ParseTimeText(again);
    NEST_FUZZ_CHECK(back && back->secs == t->secs, "a stored time writes back as the same time", text + " -> " + again);
  }
  if (auto t = DateTime::ParseIso(text)) {
    auto back = DateTime::ParseIso(t->ToIso());
    NEST_FUZZ_CHECK(back && back->secs == t->secs, "an ISO time writes back as the same time", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
  g_dir = base + "/nest-fuzz-prefs-" + std::to_string(::getpid());
  std::filesystem::create_directories(g_dir);
  PlayerPrefs::Open(g_dir);
  PlayerPrefs::SetInt("warm", 1);  // the store file and its table exist from here on
  std::string file = g_dir + "/" + kPrefsFileName;
  if (sqlite3_open_v2(file.c_str(), &g_raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::abort();
  sqlite3_exec(g_raw, "PRAGMA ignore_check_constraints=ON; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
  sqlite3_busy_timeout(g_raw, 1000);
  if (sqlite3_prepare_v2(g_raw, "INSERT OR REPLACE INTO prefs(key, type, value) VALUES('k', ?1, ?2)", -1, &g_put,
                         nullptr) != SQLITE_OK)
    std::abort();
  std::atexit([] {
    sqlite3_finalize(g_put);
    sqlite3_close_v2(g_raw);
    PlayerPrefs::Close();
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  if (size < 1) return 0;
  uint8_t pick = data[0];
  std::string value(fuzz::Bytes(data + 1, size - 1));
  const char* typeName = kTypeNames[(pick & 0x0f) % std::size(kTypeNames)];
  int storage = (pick >> 4) % 4;  // 0 integer, 1 text, 2 real, 3 blob
  int64_t asInt = 0;
  double asReal = 0;
  std::memcpy(&asInt, value.data(), std::min(value.size(), sizeof asInt));
  std::memcpy(&asReal, value.data(), std::min(value.size(), sizeof asReal));

  sqlite3_reset(g_put);
  sqlite3_bind_text(g_put, 1, typeName, -1, SQLITE_STATIC);
  switch (storage) {
    case 0:
      sqlite3_bind_int64(g_put, 2, asInt);
      break;
    case 1:
      sqlite3_bind_text(g_put, 2, value.data(), int(value.size()), SQLITE_STATIC);
      break;
    case 2:
      if (std::isnan(asReal)) asReal = 0;  // SQLite stores NaN as NULL, which the table refuses
      sqlite3_bind_double(g_put, 2, asReal);
      break;
    default:
      sqlite3_bind_blob(g_put, 2, value.data(), int(value.size()), SQLITE_STATIC);
      break;
  }
  if (sqlite3_step(g_put) != SQLITE_DONE) fuzz::Broken("the raw row was not written", sqlite3_errmsg(g_raw));

  bool isInt = std::strcmp(typeName, "int") == 0 && storage == 0 && asInt >= INT32_MIN && asInt <= INT32_MAX;
  bool isText = std::strcmp(typeName, "string") == 0 && storage == 1;
  NEST_FUZZ_CHECK(PlayerPrefs::HasKey("k"), "a row is there");
  int i = PlayerPrefs::GetInt("k", -7);
  NEST_FUZZ_CHECK(i == (isInt ? int(asInt) : -7), "an integer reads as itself, anything else as the default");
  std::string s = PlayerPrefs::GetString("k", "default");
  NEST_FUZZ_CHECK(s == (isText ? value : std::string("default")),
                  "a text reads as itself, anything else as the default");
  float f = PlayerPrefs::GetFloat("k", 0.5f);
  if (!isText) NEST_FUZZ_CHECK(f == 0.5f, "only a text reads as a float");
  auto all = PlayerPrefs::All();
  NEST_FUZZ_CHECK(all.count("k") == size_t(isInt || isText), "the listing holds the readable rows only");
  NEST_FUZZ_CHECK(all.count("warm") == 1, "other rows stay readable");
  // A readable entry that is not a time text counts as old, so the rules
  // that rewrite it fire; an unreadable one reads as absent, which is now.
  DateTime now = DateTime::Now();
  DateTime t = progress::TimePref{"k"}.Get();
  if (isInt || (isText && !progress::ParseTimeText(value)))
    NEST_FUZZ_CHECK(t.secs <= now.secs - progress::kStaleTimeAge + 5, "a stored value that is no time counts as old");
  else if (!isText)
    NEST_FUZZ_CHECK(t.secs >= now.secs - 5, "an unreadable stored time counts as now");

  CheckTimeText(value);
  return 0;
}
