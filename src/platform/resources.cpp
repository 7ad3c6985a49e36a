#include "platform/resources.h"

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/boot_state.h"
#include "platform/data.h"
#include "platform/log.h"
#include "platform/object.h"

#ifndef NEST_ASSET_DIR
#define NEST_ASSET_DIR "assets"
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
  std::string root = NEST_ASSET_DIR;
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

const std::string& Resources::AssetRoot() { return S().root; }
void Resources::SetAssetRoot(const std::string& dir) {
  S().root = dir.empty() ? std::string(NEST_ASSET_DIR) : dir;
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
