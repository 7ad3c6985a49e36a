// Drives the real engine headless, in-process: boot with a temporary data
// folder and a fake wall clock, load scenes, step time, inject input.
#pragma once
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/math.h"
#include "platform/object.h"
#include "platform/time.h"

namespace nest::test {

struct GameOptions {
  std::string now = "2026-01-01T12:00:00";
  std::string assetRoot;  // empty: the game's assets
  std::string dataDir;    // empty: a fresh temporary folder
  bool echoLog = false;   // print log lines while testing
};

class Game {
 public:
  explicit Game(GameOptions o = {});
  ~Game();
  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;

  // Loads a scene from the build list and runs the frame that activates it.
  void LoadScene(const std::string& name);
  // An empty scene for fixtures built in code.
  void EmptyScene();
  // A template copied into the active scene.
  GameObject& Spawn(const std::string& templatePath, Vector3 position = {0, 0, 0});

  void Frames(int n = 1);
  void Step(float seconds);  // whole frames of 1/60 s

  // Pointer input in world units (through the main camera).
  void Down(Vector2 world);
  void Move(Vector2 world);
  void Up(Vector2 world);
  void Tap(Vector2 world);  // down, a frame, up, a frame
  void Swipe(Vector2 from, Vector2 to, float duration);
  // Press and release at an object's screen point, as the input script does.
  void Click(const std::string& path);
  void Key(const std::string& name);

  // An object by "/"-joined path from a root of any loaded scene.
  GameObject* Find(const std::string& path) const;

  const std::string& dataDir() const { return dataDir_; }
  bool LogContains(const std::string& fragment) const;
  int LogCount(const std::string& fragment) const;
  std::vector<std::string> Sounds() const;

  static Vector2 WorldToScreen(Vector2 world);

 private:
  std::string dataDir_;
  bool ownsDir_ = false;
};

// A fresh empty folder under the system's temporary folder.
std::string MakeTempDir(const std::string& prefix = "nest-test");
void RemoveTree(const std::string& dir);
// Whole files as bytes; writing makes the parent folders.
std::string ReadBytes(const std::string& file);
void WriteBytes(const std::string& file, const std::string& bytes);

// Makes the store file refuse every insert of `key`, as a full disk would,
// through a trigger the store does not know about.
void FailWritesOfKey(const std::string& storeFile, const std::string& key);

// Options for tests that run on the engine's own fixture assets.
GameOptions EngineFixture();

}  // namespace nest::test
