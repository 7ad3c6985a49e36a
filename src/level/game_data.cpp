/*
 * Turns the settings record into JSON and back, and keeps it in a file wrapped as a binary string
 * stream. Saving builds the bytes in memory and swaps them in through a temporary file; loading
 * checks existence, size, wrapping and JSON in turn before the record is touched. The loader for
 * the packaged GameData resource uses the same JSON reader, so both sources obey the same checks.
 * Save and load both recompute the paths first.
 */
#include "level/game_data.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "platform/boot_state.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/nrbf.h"
#include "platform/resources.h"

namespace nest {

namespace fs = std::filesystem;

std::string GameDataToJson(const GameData& d) {
  // The ordered type keeps insertion order, so these assignments decide the order in the file.
  nlohmann::ordered_json j;
  j["music"] = d.music;
  j["sound"] = d.sound;
  return j.dump();
}

bool GameDataFromJsonOverwrite(const std::string& text, GameData& d, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  // With exceptions turned off, bad text comes back as a discarded value, tested on the next line.
  auto j = nlohmann::json::parse(text, nullptr, false);
  if (j.is_discarded()) return fail("the text is not JSON");
  if (!j.is_object()) return fail("the JSON is not an object");
  // Works on a copy: with {"music":1,"sound":"x"} the first member is fine and the second fails,
  // and d must not keep the 1.
  GameData next = d;
  for (auto [name, field] : {std::pair{"music", &GameData::music}, std::pair{"sound", &GameData::sound}}) {
    auto it = j.find(name);
    // An absent member keeps its current value, and members with other names are ignored.
    if (it == j.end()) continue;
    // Unsigned first: is_number_integer() holds for unsigned numbers too, and
    // 2^64 - 1 read as int64_t is -1.
    bool fits = it->is_number_unsigned()
                    ? it->get<uint64_t>() <= uint64_t(INT_MAX)
                    : it->is_number_integer() && it->get<int64_t>() >= INT_MIN && it->get<int64_t>() <= INT_MAX;
    // Fractions, strings and booleans end up here too, since neither integer test holds for them.
    if (!fits) return fail(std::string("\"") + name + "\" is not a 32-bit integer");
    next.*field = int(it->get<int64_t>());
  }
  d = next;
  return true;
}

namespace {
// The settings file is a few dozen bytes; anything this large is not one.
constexpr std::uintmax_t kMaxFileSize = 1 << 20;

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // write() may take only part of the bytes, so the loop goes on from where it stopped. An
    // interrupted call is retried; a zero return counts as failure, which keeps the loop from
    // spinning.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

bool SyncFolder(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Writes `bytes` to `file` so that the old file stays whole until the new
// one is on disk.
bool ReplaceFile(const std::string& dir, const std::string& file, const std::string& bytes, std::string& why) {
  // Sits beside the target, so the rename stays within one file system and can replace the old
  // file in a single step.
  std::string tmp = file + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    why = "cannot create " + tmp + ": " + std::strerror(errno);
    return false;
  }
  bool ok = WriteAll(fd, bytes);
  if (!ok) why = "cannot write " + tmp + ": " + std::strerror(errno);
  // The data must reach the disk before the rename, or a power cut could leave the final name on
  // an incomplete file.
  if (ok && ::fsync(fd) != 0) {
    why = "cannot sync " + tmp + ": " + std::strerror(errno);
    ok = false;
  }
  // close() comes first in the condition so that it runs after a failed write as well; testing ok
  // second keeps the earlier error message.
  if (::close(fd) != 0 && ok) {
    why = "cannot close " + tmp + ": " + std::strerror(errno);
    ok = false;
  }
  if (ok && ::rename(tmp.c_str(), file.c_str()) != 0) {
    why = "cannot rename " + tmp + " to " + file + ": " + std::strerror(errno);
    ok = false;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  // The rename itself survives power loss only once the folder is synced.
  if (!SyncFolder(dir)) Debug::LogWarning("Settings: could not sync the folder " + dir);
  return true;
}

// Initialising this constant is what registers the loader; no one has to call it.
const bool g_loader = [] {
  Resources::RegisterLoader<GameData>({".json"}, [](const std::string& file, const std::string& path) {
    auto text = Resources::ReadFile(file);
    if (!text) return std::shared_ptr<GameData>();
    auto j = nlohmann::json::parse(*text, nullptr, false);
    // The object test comes first because value() throws on anything that isn't an object,
    // including a failed parse.
    if (!j.is_object() || j.value("type", std::string()) != "GameData") {
      Debug::LogError("Resource \"" + path + "\" is not a GameData record");
      return std::shared_ptr<GameData>();
    }
    auto d = std::make_shared<GameData>();
    j.erase("type");
    std::string why;
    // Serialised again to go through the shared reader; a member the resource leaves out keeps its
    // default of 0.
    if (!GameDataFromJsonOverwrite(j.dump(), *d, &why)) {
      Debug::LogError("Resource \"" + path + "\": " + why);
      return std::shared_ptr<GameData>();
    }
    return d;
  });
  return true;
}();
}  // namespace

NEST_BOOT_RESET(BaseUtils::gameDataPath.clear(); BaseUtils::gameDataTotalPath.clear());

bool BaseUtils::RefreshPaths() {
  const std::string& dir = Engine::Get().config().dataDir;
  if (dir.empty()) {
    // Cleared so that a path from an earlier configuration can't linger.
    gameDataPath.clear();
    gameDataTotalPath.clear();
    return false;
  }
  gameDataPath = dir + "/game_SaveData";
  // No separator is added because the file name starts with its own slash.
  gameDataTotalPath = gameDataPath + gameDataTxtName;
  return true;
}

void BaseUtils::SaveGameData(const GameData* gameData) {
  if (!gameData) {
    Debug::LogError("Settings: no GameData record to save");
    return;
  }
  if (!RefreshPaths()) {
    Debug::LogWarning("Settings: no data folder, the settings file is not written");
    return;
  }
  std::error_code ec;
  // A folder that already exists is not an error here.
  fs::create_directories(gameDataPath, ec);
  if (ec) {
    Debug::LogError("Settings: cannot create " + gameDataPath + ": " + ec.message());
    return;
  }
  std::string why;
  if (!ReplaceFile(gameDataPath, gameDataTotalPath, nrbf::WriteString(GameDataToJson(*gameData)), why)) {
    Debug::LogError("Settings: the settings were not saved: " + why);
    return;
  }
  Debug::Log("存档成功");
}

GameData* BaseUtils::LoadGameData(GameData* gameData) {
  if (!RefreshPaths()) return gameData;
  std::error_code ec;
  auto st = fs::status(gameDataTotalPath, ec);
  // No file is normal before the first save, so this returns without logging.
  if (!fs::exists(st)) return gameData;
  auto fail = [&](const std::string& why) {
    Debug::LogError("Settings: " + gameDataTotalPath + " was not loaded: " + why + "; the settings keep their values");
    return gameData;
  };
  if (!gameData) return fail("there is no GameData record to load into");
  if (!fs::is_regular_file(st)) return fail("it is not a file");
  auto size = fs::file_size(gameDataTotalPath, ec);
  if (ec) return fail(ec.message());
  // Checked before reading, so an oversized file is never brought into memory; exactly 1,048,576
  // bytes still passes.
  if (size > kMaxFileSize) return fail("it is " + std::to_string(size) + " bytes long");
  auto bytes = Resources::ReadFile(gameDataTotalPath);
  if (!bytes) return fail("it cannot be opened");
  std::string why;
  auto text = nrbf::ReadString(*bytes, &why);
  if (!text) return fail(why);
  if (!GameDataFromJsonOverwrite(*text, *gameData, &why)) return fail(why);
  Debug::Log("读档成功");
  return gameData;
}

}  // namespace nest
