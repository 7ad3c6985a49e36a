// Resources loaded by path from assets/resources/, cached. A missing
// resource is one clear log line and a null result.
#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

namespace nest {

class GameObject;

// The text of a .json or .txt resource.
struct TextAsset {
  std::string text;
  std::string path;
};

class Resources {
 public:
  static const std::string& AssetRoot();  // assets/
  // Empty: back to the built-in root.
  static void SetAssetRoot(const std::string& dir);
  // The game's own assets: $NEST_ASSETS if set, else found from the program's
  // folder (assets/ beside it, or the installed share/nestling/assets).
  static const std::string& BuiltInAssetRoot();
  static std::string ResourceDir() { return AssetRoot() + "/resources"; }

  // A template (prefab) by path, built once and kept by the cache; copy it
  // with Instantiate. Null (and a logged error) when missing or malformed.
  static GameObject* LoadTemplate(const std::string& path);

  template <class T>
  static std::shared_ptr<T> Load(const std::string& path) {
    auto p = LoadAny(typeid(T), path);
    return std::static_pointer_cast<T>(p);
  }

  // Loaders by type: each tries the listed extensions in order.
  using Loader = std::function<std::shared_ptr<void>(const std::string& file, const std::string& path)>;
  template <class T>
  static void RegisterLoader(std::vector<std::string> extensions,
                             std::function<std::shared_ptr<T>(const std::string& file, const std::string& path)> fn) {
    RegisterLoaderAny(typeid(T), std::move(extensions),
                      [fn](const std::string& f, const std::string& p) -> std::shared_ptr<void> { return fn(f, p); });
  }

  // The file under resources/ for a path and one of the extensions.
  static std::optional<std::string> FindFile(const std::string& path, const std::vector<std::string>& exts);
  static std::optional<std::string> ReadFile(const std::string& file);
  static void ClearCache();

 private:
  static std::shared_ptr<void> LoadAny(std::type_index t, const std::string& path);
  static void RegisterLoaderAny(std::type_index t, std::vector<std::string> exts, Loader fn);
};

}  // namespace nest
