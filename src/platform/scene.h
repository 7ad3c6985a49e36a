// Scenes, the build list and scene loading.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/object.h"

namespace nest {

class Scene final : public Object {
 public:
  std::string name;
  int buildIndex = -1;
  bool isLoaded = false;

  const std::vector<std::unique_ptr<GameObject>>& roots() const { return roots_; }
  std::vector<GameObject*> GetRootGameObjects() const;
  // "A/B/C" from this scene's roots (inactive objects included).
  GameObject* FindPath(const std::string& path) const;

  // Takes a detached tree as a new root (no lifecycle calls).
  GameObject& AdoptRoot(std::unique_ptr<GameObject> obj);
  std::unique_ptr<GameObject> ReleaseRoot(GameObject& obj);

 private:
  friend class Engine;
  friend class SceneManager;
  std::vector<std::unique_ptr<GameObject>> roots_;
};

struct AsyncOperation {
  float progress = 0;
  bool isDone = false;
  bool allowSceneActivation = true;
  std::function<void()> completed;
};

class SceneManager {
 public:
  // Loads a scene from the build list, replacing the loaded scenes at the
  // end of this frame.
  static void LoadScene(const std::string& name);
  static void LoadScene(int buildIndex);
  // Builds the scene now and activates it at the end of the frame in which
  // allowSceneActivation is true.
  static std::shared_ptr<AsyncOperation> LoadSceneAsync(const std::string& name);
  static std::shared_ptr<AsyncOperation> LoadSceneAsync(int buildIndex);

  static Scene& GetActiveScene();
  // Every loaded scene, the survivors' scene ("DontDestroyOnLoad") last.
  static std::vector<Scene*> LoadedScenes();
  static Scene& DontDestroyScene();
  static int sceneCountInBuildSettings();
  static int BuildIndexOf(const std::string& name);
};

}  // namespace nest
