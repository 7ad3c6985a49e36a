/*
 * Keeps scenes as owners of their root objects and switches from one to the next. A load request
 * builds its scene at once and parks it in the pending list; ActivatePending later destroys the
 * loaded scenes, makes the parked one active and completes its operation. All of this shares one
 * SceneState. The build list must be read before a load by name or index can succeed, which Reset
 * does; GetActiveScene and DontDestroyScene run Reset themselves when their scene does not exist
 * yet.
 */
#include "platform/scene.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "platform/boot_state.h"
#include "platform/data.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/resources.h"

namespace nest {

// Returns a copy of the list, so a caller can loop over it while roots are added to the scene.
std::vector<GameObject*> Scene::GetRootGameObjects() const {
  std::vector<GameObject*> v;
  for (auto& r : roots_) v.push_back(r.get());
  return v;
}
GameObject* Scene::FindPath(const std::string& path) const {
  size_t slash = path.find('/');
  // For "A/B/C" this is "A", and "B/C" goes to Transform::Find. Without a slash, find gives npos
  // and substr takes the whole path.
  std::string first = path.substr(0, slash);
  for (auto& r : roots_)
    if (r->name == first) {
      if (slash == std::string::npos) return r.get();
      // A miss does not end the search: another root of the same name may hold the rest of the
      // path.
      if (Transform* t = r->transform().Find(path.substr(slash + 1))) return &t->gameObject();
    }
  return nullptr;
}
GameObject& Scene::AdoptRoot(std::unique_ptr<GameObject> obj) {
  // Taken before the move below empties obj; the object itself stays where it is, so the reference
  // remains valid. obj must not be null.
  GameObject& ref = *obj;
  obj->parent_ = nullptr;
  obj->scene_ = this;
  roots_.push_back(std::move(obj));
  return ref;
}
std::unique_ptr<GameObject> Scene::ReleaseRoot(GameObject& obj) {
  auto it = std::find_if(roots_.begin(), roots_.end(), [&](auto& u) { return u.get() == &obj; });
  if (it == roots_.end()) return nullptr;
  // Moved out first, so the erase drops only an empty pointer. The caller now owns the tree, and
  // ignoring the result destroys it.
  auto owned = std::move(*it);
  roots_.erase(it);
  owned->scene_ = nullptr;
  return owned;
}

// ---------------------------------------------------------------- manager

struct SceneState {
  std::vector<std::unique_ptr<Scene>> loaded;
  std::unique_ptr<Scene> keep;  // "DontDestroyOnLoad"
  // Not owning: points at a scene held in loaded, so it must be changed whenever that list is
  // cleared.
  Scene* active = nullptr;
  std::vector<std::string> build;  // names by build index
  struct Pending {
    std::unique_ptr<Scene> scene;
    std::shared_ptr<AsyncOperation> op;
  };
  // Holds at most one entry, because StartLoad clears it before adding.
  std::vector<Pending> pending;
};
SceneState& SS() { return BootState<SceneState>(); }

namespace scenes {

// The game's scenes by build index come with its assets. Without the file
// there are no scenes to load (a fixture of objects built in code); a load
// by name then says the scene is not in the build list.
void LoadBuildList() {
  auto& s = SS();
  s.build.clear();
  auto text = Resources::ReadFile(Resources::AssetRoot() + "/config/scenes.json");
  if (!text) return;
  try {
    auto j = nlohmann::json::parse(*text);
    for (auto& n : j.at("scenes")) s.build.push_back(n.get<std::string>());
  } catch (const std::exception& e) {
    // Drops names read before the bad entry, so the list is either complete or empty and no index
    // points into half a list.
    s.build.clear();
    Debug::LogError(std::string("config/scenes.json is malformed: ") + e.what());
  }
}

// Destroys everything, survivors included, without lifecycle calls beyond
// OnDisable/OnDestroy.
void Reset() {
  auto& s = SS();
  auto wipe = [](Scene& sc) {
    // The root list is read afresh on each pass, since destroying one object may change it. If the
    // destroyed root is still last, ReleaseRoot takes it out; otherwise the loop would never end.
    while (!sc.roots().empty()) {
      GameObject* r = sc.roots().back().get();
      internal::DestroyObjectNow(*r);
      if (!sc.roots().empty() && sc.roots().back().get() == r) sc.ReleaseRoot(*r);
    }
  };
  // A load dropped here never completes: its operation keeps isDone false and its callback is not
  // called.
  s.pending.clear();
  for (auto& sc : s.loaded) wipe(*sc);
  if (s.keep) wipe(*s.keep);
  s.loaded.clear();
  s.keep.reset();
  s.active = nullptr;
  LoadBuildList();
  s.keep = std::make_unique<Scene>();
  s.keep->name = "DontDestroyOnLoad";
  s.keep->isLoaded = true;
  auto untitled = std::make_unique<Scene>();
  untitled->name = "Untitled";
  untitled->isLoaded = true;
  s.active = untitled.get();
  s.loaded.push_back(std::move(untitled));
}

bool HasPending() { return !SS().pending.empty(); }

// Activates a finished load whose activation is allowed (end of frame).
void ActivatePending() {
  auto& s = SS();
  if (s.pending.empty()) return;
  auto& p = s.pending.front();
  if (!p.op->allowSceneActivation) return;
  // Scene and operation leave the entry before the erase, which ends the life of p. With the queue
  // already empty, a load requested by the callbacks below is queued for a later activation.
  auto next = std::move(p.scene);
  auto op = p.op;
  s.pending.erase(s.pending.begin());

  // Every system hears about every unloading scene before the first object is destroyed.
  for (auto& sc : s.loaded)
    for (auto* sys : Engine::Systems()) sys->SceneUnloading(*sc);
  for (auto& sc : s.loaded) {
    while (!sc->roots().empty()) {
      GameObject* r = sc->roots().back().get();
      internal::DestroyObjectNow(*r);
      if (!sc->roots().empty() && sc->roots().back().get() == r) sc->ReleaseRoot(*r);
    }
    sc->isLoaded = false;
  }
  s.loaded.clear();
  Scene& ref = *next;
  ref.isLoaded = true;
  // Set before the objects wake, so GetActiveScene already gives them the new scene.
  s.active = &ref;
  s.loaded.push_back(std::move(next));
  for (auto* r : ref.GetRootGameObjects()) {
    Ref<GameObject> alive(r);
    if (alive) internal::ActivateTree(*r);
  }
  for (auto* sys : Engine::Systems()) sys->SceneActivated(ref);
  // Comes last, so the callback finds the scene active and the operation done.
  op->progress = 1;
  op->isDone = true;
  if (op->completed) op->completed();
}

}  // namespace scenes

static std::shared_ptr<AsyncOperation> StartLoad(int index, bool allow) {
  auto& s = SS();
  // With three names in the list, 0 to 2 are valid; -1 and 3 log an error and return null.
  if (index < 0 || size_t(index) >= s.build.size()) {
    Debug::LogError("Scene with build index " + std::to_string(index) +
                    " couldn't be loaded: it is not in the build list");
    return nullptr;
  }
  auto scene = std::make_unique<Scene>();
  scene->name = s.build[size_t(index)];
  scene->buildIndex = index;
  std::string file = Resources::AssetRoot() + "/scenes/" + scene->name + ".json";
  BuildSceneFile(file, *scene);
  // Set again after the build, so the scene carries its build list name whatever the file put
  // there.
  scene->name = s.build[size_t(index)];
  auto op = std::make_shared<AsyncOperation>();
  op->allowSceneActivation = allow;
  // Built but not yet active; ActivatePending raises it to 1.
  op->progress = 0.9f;
  // A newer request replaces one that has not been activated yet.
  s.pending.clear();
  s.pending.push_back({std::move(scene), op});
  Debug::Log("Loading scene " + s.build[size_t(index)]);
  return op;
}

void SceneManager::LoadScene(const std::string& name) {
  int i = BuildIndexOf(name);
  if (i < 0) {
    Debug::LogError("Scene '" + name + "' couldn't be loaded because it has not been added to the build list");
    return;
  }
  StartLoad(i, true);
}
void SceneManager::LoadScene(int buildIndex) { StartLoad(buildIndex, true); }
std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(const std::string& name) {
  int i = BuildIndexOf(name);
  if (i < 0) {
    Debug::LogError("Scene '" + name + "' couldn't be loaded because it has not been added to the build list");
    return nullptr;
  }
  // Activation starts out allowed. A caller who wants to hold the scene back clears
  // allowSceneActivation on the result before the frame ends.
  return StartLoad(i, true);
}
std::shared_ptr<AsyncOperation> SceneManager::LoadSceneAsync(int buildIndex) { return StartLoad(buildIndex, true); }

Scene& SceneManager::GetActiveScene() {
  auto& s = SS();
  if (!s.active) scenes::Reset();
  return *s.active;
}
std::vector<Scene*> SceneManager::LoadedScenes() {
  auto& s = SS();
  std::vector<Scene*> v;
  for (auto& sc : s.loaded) v.push_back(sc.get());
  if (s.keep) v.push_back(s.keep.get());
  return v;
}
Scene& SceneManager::DontDestroyScene() {
  auto& s = SS();
  if (!s.keep) scenes::Reset();
  return *s.keep;
}
int SceneManager::sceneCountInBuildSettings() { return int(SS().build.size()); }
int SceneManager::BuildIndexOf(const std::string& name) {
  auto& b = SS().build;
  auto it = std::find(b.begin(), b.end(), name);
  // A name listed twice gives its first position; an unknown one gives -1.
  return it == b.end() ? -1 : int(it - b.begin());
}

}  // namespace nest
