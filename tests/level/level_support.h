// Plays the real level scene headless: a level chosen through the saved
// progress, the scene loaded, time stepped, input injected.
#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/runner.h"
#include "egg/egg_new.h"
#include "egg/game_manager.h"
#include "level/canva_control.h"
#include "level/progress.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/resources.h"
#include "platform/scene.h"
#include "platform/time.h"
#include "rope/rope_fixture.h"
#include "support/harness.h"

namespace nest::test {

class LevelScene {
 public:
  Game g;
  // `before` writes saved entries once the engine runs, before the scene loads.
  explicit LevelScene(int level = 1, std::function<void()> before = {}) {
    progress::NowLevel.Set(level);
    if (before) before();
    g.LoadScene("Rope");
    g.Frames(2);  // the scene starts and the level is made
  }

  EggNew* egg() const { return EggNew::instence.get(); }
  CanvaControl* cc() const { return CanvaControl::instence.get(); }
  GameManager* gm() const { return GameManager::instence.get(); }
  GameObject* level() const { return cc() ? cc()->levelInstantiate.get() : nullptr; }
  // An object of the level by path from the level's root.
  GameObject* L(const std::string& path) const {
    GameObject* l = level();
    Transform* t = l ? l->transform().Find(path) : nullptr;
    return t ? &t->gameObject() : nullptr;
  }
  GameObject* W(const std::string& path) const { return g.Find("WinUI/" + path); }
  bool Shown(const std::string& winPath) const {
    GameObject* o = W(winPath);
    return o && o->activeInHierarchy();
  }
  // A new scene object from a template, in the level so it goes with it.
  GameObject& Spawn(const std::string& path, Vector3 at) {
    GameObject& o = g.Spawn(path, at);
    if (GameObject* l = level()) o.transform().SetParent(&l->transform(), true);
    return o;
  }
  // Waits until the level scene has been loaded again (a new controller).
  bool WaitReload(float maxSeconds) {
    CanvaControl* before = cc();
    for (int i = 0; i < int(maxSeconds * 60); ++i) {
      g.Frames(1);
      if (cc() && cc() != before) {
        g.Frames(1);  // its scene start
        return true;
      }
    }
    return false;
  }
  int Sounds(const std::string& name) const {
    int n = 0;
    for (auto& s : g.Sounds())
      if (s == name) ++n;
    return n;
  }
};

// Plays an input script from now until the given game time, as the game's
// --input option does.
inline void PlayInput(std::vector<ScriptEvent> events, double untilSeconds) {
  InputScriptPlayer player(std::move(events));
  while (Time::timeAsDouble < untilSeconds) {
    player.BeforeFrame(Time::timeAsDouble + 1.0 / 60.0);
    Engine::Get().RunFrame(1.f / 60.f);
  }
}

// Cuts level 1's only rope; the egg drops through its three stars.
// The first level number without a template: levels are added chapter by
// chapter, so "past the last level" and "every level" move with them.
inline int FirstMissingLevel() {
  int n = 1;
  while (std::filesystem::exists(Resources::BuiltInAssetRoot() + "/resources/Level/" + std::to_string(n) + ".json"))
    ++n;
  return n;
}

// Every level number with a template, in order (a chapter may be made out
// of order, so there can be gaps).
inline std::vector<int> ExistingLevels() {
  std::vector<int> v;
  for (int n = 1; n <= 200; ++n)
    if (std::filesystem::exists(Resources::BuiltInAssetRoot() + "/resources/Level/" + std::to_string(n) + ".json"))
      v.push_back(n);
  return v;
}

// Loads level 1 and holds a swipe across its top, so the blade trail is
// drawn: the caller looks for the blade, then releases at {2, 3}.
inline void StartASwipeOnLevel1(test::Game& g) {
  progress::NowLevel.Set(1);
  g.LoadScene("Rope");
  g.Step(1.f);  // the level's opening curtain lifts
  g.Down({-2.f, 3.f});
  g.Frames(1);
  g.Move({0.f, 3.f});
  g.Frames(1);
  g.Move({2.f, 3.f});
  g.Frames(1);
}

inline void CutLevel1(LevelScene& s) { s.g.Swipe({-0.7f, 2.4f}, {0.7f, 2.4f}, 0.25f); }

}  // namespace nest::test
