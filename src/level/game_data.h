// The settings record and its file beside the preference store: the JSON
// of the record inside a binary object stream holding one string.
#pragma once
#include <string>

namespace nest {

// The music and sound switches (0 on, 1 off), as the resource "GameData"
// and the settings file hold them.
struct GameData {
  int music = 0;
  int sound = 0;
};

// {"music":m,"sound":s}: fields in order, no white space.
std::string GameDataToJson(const GameData& d);
// Applies the members present in `json` over `d`. All or nothing: on an
// error (not JSON, not an object, a member that is not a 32-bit integer)
// `d` is left as it was and `error` says why.
bool GameDataFromJsonOverwrite(const std::string& json, GameData& d, std::string* error = nullptr);

class BaseUtils {
 public:
  // The engine's data folder + "/game_SaveData", the file name, and both
  // together. Refreshed from the engine's data folder at every save and load.
  static inline std::string gameDataPath;
  static inline std::string gameDataTxtName = "/Quillmoor.text";
  static inline std::string gameDataTotalPath;

  // Replaces the file whole: a temporary file, synced, renamed over the old
  // one, so an interrupted save leaves the previous file intact. Logs
  // "存档成功" on success and an error otherwise.
  static void SaveGameData(const GameData* gameData);
  // Overwrites the record from the file when there is one ("读档成功"); a
  // damaged file is logged and the record keeps its values. Returns the
  // same record.
  static GameData* LoadGameData(GameData* gameData);

 private:
  // False when the engine has no data folder (preferences in memory).
  static bool RefreshPaths();
};

}  // namespace nest
