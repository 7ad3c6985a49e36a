#include "platform/resources.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/boot_state.h"
#include "platform/data.h"
#include "platform/log.h"
#include "platform/object.h"

#include <SDL_filesystem.h>
#include <SDL_stdinc.h>

#include <cstdlib>

// Where an installed game keeps its assets, relative to the program's folder
// (the build sets it from the install layout).
#ifndef NEST_ASSETS_FROM_BIN
#define NEST_ASSETS_FROM_BIN "../share/nestling/assets"
#endif

namespace nest {

namespace fs = std::filesystem;

namespace {
struct LoaderEntry {
  std::vector<std::string> exts;
  Resources::Loader fn;
};
// Loaders register from static initialisers and serve every run.
std::map<std::type_index, LoaderEntry>& Loaders() {
  static std::map<std::type_index, LoaderEntry> m;
  return m;
}
struct State {
  std::string root;     // empty until asked: the built-in root
  std::string builtIn;  // found once per run
  std::map<std::pair<std::type_index, std::string>, std::shared_ptr<void>> cache;
  std::map<std::string, std::unique_ptr<GameObject>> templates;
  std::set<std::string> missing;  // logged once each
};
State& S() { return BootState<State>(); }

bool SafePath(const std::string& p) {
  // Resource paths come from data; keep them inside the resource folder.
  if (p.empty() || p[0] == '/' || p.find('\\') != std::string::npos) return false;
  for (auto& part : fs::path(p))
    if (part == "..") return false;
  return true;
}

void LogMissing(const std::string& what, const std::string& path) {
  std::string key = what + ":" + path;
  if (S().missing.insert(key).second) Debug::LogError("Resource not found: " + what + " \"" + path + "\"");
}
}  // namespace

namespace {
// The program's own folder; empty when the system cannot say.
fs::path ProgramDir() {
  char* base = SDL_GetBasePath();
  if (!base) return {};
  fs::path dir(base);
  SDL_free(base);
  return dir;
}

std::string FindBuiltInRoot() {
  // A development override first, so a build can run on an edited copy.
  if (const char* env = std::getenv("NEST_ASSETS"); env && *env) {
    std::error_code ec;
    if (!fs::is_directory(env, ec)) Debug::LogError(std::string("NEST_ASSETS names no folder: \"") + env + "\"");
    return env;
  }
  // Beside the program (the build tree links its assets there), then the
  // installed layout. Never a path of the machine that built it: the game
  // must run wherever it is copied.
  std::vector<std::string> tried;
  fs::path dir = ProgramDir();
  if (!dir.empty()) {
    for (const fs::path& c : {dir / "assets", dir / NEST_ASSETS_FROM_BIN}) {
      fs::path p = c.lexically_normal();
      std::error_code ec;
      if (fs::is_directory(p / "config", ec)) return p.string();
      tried.push_back(p.string());
    }
  }
  std::string where;
  for (auto& t : tried) where += (where.empty() ? "" : ", ") + t;
  Debug::LogError("Assets not found (looked in " + (where.empty() ? std::string("no folder") : where) +
                  "); set NEST_ASSETS to the assets folder. Trying ./assets");
  return "assets";
}
}  // namespace

const std::string& Resources::BuiltInAssetRoot() {
  auto& s = S();
  if (s.builtIn.empty()) s.builtIn = FindBuiltInRoot();
  return s.builtIn;
}
const std::string& Resources::AssetRoot() {
  auto& s = S();
  if (s.root.empty()) s.root = BuiltInAssetRoot();
  return s.root;
}
void Resources::SetAssetRoot(const std::string& dir) {
  S().root = dir;  // empty: the built-in root, found when first asked
  ClearCache();
}

std::optional<std::string> Resources::FindFile(const std::string& path, const std::vector<std::string>& exts) {
  if (!SafePath(path)) return std::nullopt;
  for (auto& e : exts) {
    fs::path f = fs::path(ResourceDir()) / (path + e);
    std::error_code ec;
    if (fs::is_regular_file(f, ec)) return f.string();
  }
  return std::nullopt;
}

std::optional<std::string> Resources::ReadFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

GameObject* Resources::LoadTemplate(const std::string& path) {
  auto& s = S();
  if (auto it = s.templates.find(path); it != s.templates.end()) return it->second.get();
  auto file = FindFile(path, {".json"});
  if (!file) {
    LogMissing("template", path);
    return nullptr;
  }
  try {
    auto obj = BuildTemplateFile(*file, path);
    GameObject* raw = obj.get();
    s.templates[path] = std::move(obj);
    return raw;
  } catch (const std::exception& e) {
    std::string key = "bad template:" + path;
    if (s.missing.insert(key).second) Debug::LogError(e.what());
    return nullptr;
  }
}

std::shared_ptr<void> Resources::LoadAny(std::type_index t, const std::string& path) {
  auto& s = S();
  auto key = std::make_pair(t, path);
  if (auto it = s.cache.find(key); it != s.cache.end()) return it->second;
  auto li = Loaders().find(t);
  if (li == Loaders().end()) {
    Debug::LogError(std::string("No loader for resource type ") + t.name() + " (\"" + path + "\")");
    return nullptr;
  }
  auto file = FindFile(path, li->second.exts);
  if (!file) {
    LogMissing(li->second.exts.empty() ? "resource" : "resource (" + li->second.exts[0] + ")", path);
    return nullptr;
  }
  std::shared_ptr<void> res;
  try {
    res = li->second.fn(*file, path);
  } catch (const std::exception& e) {
    Debug::LogError("Resource \"" + path + "\" could not be loaded: " + e.what());
  }
  if (!res) {
    LogMissing("unreadable", path);
    return nullptr;
  }
  s.cache[key] = res;
  return res;
}

void Resources::RegisterLoaderAny(std::type_index t, std::vector<std::string> exts, Loader fn) {
  Loaders()[t] = {std::move(exts), std::move(fn)};
}

void Resources::ClearCache() {
  auto& s = S();
  s.cache.clear();
  s.templates.clear();
  s.missing.clear();
}

namespace {
const bool g_textLoader = [] {
  Resources::RegisterLoader<TextAsset>({".json", ".txt"}, [](const std::string& f, const std::string& p) {
    auto text = Resources::ReadFile(f);
    if (!text) return std::shared_ptr<TextAsset>();
    return std::make_shared<TextAsset>(TextAsset{*text, p});
  });
  return true;
}();
}  // namespace

}  // namespace nest
