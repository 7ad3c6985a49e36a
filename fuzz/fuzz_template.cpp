// Templates: the input is the JSON text of a template file. It is loaded as
// the game loads one (parsed, built, references resolved), and what loads is
// copied into the scene and run for a few frames, so the components'
// lifecycle calls see whatever fields the text gave them. It may use the
// game's own templates ({"template": "Obstacles/Egg"}), which stay cached
// from input to input; everything else is wiped between inputs.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fuzz_support.h"
#include "platform/data.h"
#include "platform/engine.h"
#include "platform/prefs.h"
#include "platform/scene.h"

using namespace nest;

namespace {

std::string g_file;

void WipeScenes() {
  for (Scene* s : SceneManager::LoadedScenes()) {
    std::vector<GameObject*> roots = s->GetRootGameObjects();
    for (GameObject* r : roots) DestroyImmediate(*r);
  }
  Engine::Get().RunFrame(1.f / 60.f);  // ends what the destroyed objects left queued
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietLog();
  std::string dir = std::filesystem::exists("/dev/shm") ? "/dev/shm" : std::filesystem::temp_directory_path().string();
  g_file = dir + "/nest-fuzz-template-" + std::to_string(::getpid()) + ".json";
  EngineConfig cfg;
  cfg.headless = true;  // null renderer and audio, preferences in memory
  Engine::Get().Boot(cfg);
  std::atexit([] { std::filesystem::remove(g_file); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLog();
  std::string text(fuzz::Bytes(data, size));
  std::ofstream(g_file, std::ios::binary | std::ios::trunc) << text;

  std::unique_ptr<GameObject> root;
  try {
    root = BuildTemplateFile(g_file, "Fuzz");
  } catch (const LoadError& e) {
    NEST_FUZZ_CHECK(std::string(e.what()).find(g_file) != std::string::npos, "a load error names the file", e.what());
    return 0;
  } catch (const std::exception& e) {
    fuzz::Broken("the template loader let an error out instead of a load error", e.what());
  }
  NEST_FUZZ_CHECK(root != nullptr, "a template that loads has a root");

  Instantiate(*root, Vector3{0, 0, 0}, root->transform().localRotation);
  for (int i = 0; i < 3; ++i) Engine::Get().RunFrame(1.f / 60.f);
  WipeScenes();
  root.reset();
  PlayerPrefs::DeleteAll();
  return 0;
}
