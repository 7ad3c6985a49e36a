/*
 * Runs the engine headless for tests: Game boots it on a data directory, advances it in fixed
 * frames of 1/60 s and shuts it down on destruction. Pointer input is turned from world points
 * into screen pixels and queued, so it takes a frame to act; Tap, Swipe, Click and Key run their
 * own frames, while Down, Move and Up leave that to the caller. The free functions handle
 * temporary directories, whole files and a store rigged to refuse one key.
 */
#include "support/harness.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <sqlite3.h>

#include "app/runner.h"
#include "platform/camera.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/resources.h"
#include "platform/scene.h"

namespace nest::test {

namespace fs = std::filesystem;

std::string MakeTempDir(const std::string& prefix) {
  std::string tmpl = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy of the path.
  buf.push_back(0);
  if (!mkdtemp(buf.data())) return {};
  return buf.data();
}

void RemoveTree(const std::string& dir) {
  std::error_code ec;
  // An empty name is what MakeTempDir returns on failure. Errors go into ec instead of being
  // thrown, which matters because ~Game calls this.
  if (!dir.empty()) fs::remove_all(dir, ec);
}

std::string ReadBytes(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::string& file, const std::string& bytes) {
  std::error_code ec;
  fs::path p(file);
  if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
  std::ofstream(file, std::ios::binary) << bytes;
}

GameOptions EngineFixture() {
  GameOptions o;
  o.assetRoot = NEST_TEST_DIR "/fixtures/engine";
  return o;
}

Game::Game(GameOptions o) {
  Debug::SetEcho(o.echoLog);
  dataDir_ = o.dataDir;
  if (dataDir_.empty()) {
    dataDir_ = MakeTempDir();
    // Only a directory made here is deleted at the end; one given by the caller outlives the Game,
    // so a later Game can open it again.
    ownsDir_ = true;
  }
  EngineConfig cfg;
  cfg.headless = true;
  cfg.dataDir = dataDir_;
  cfg.assetRoot = o.assetRoot;
  Engine::Get().Boot(cfg);
  if (!o.now.empty())
    if (auto t = DateTime::ParseIso(o.now)) DateTime::SetFake(*t);
}

Game::~Game() {
  Engine::Get().Shutdown();
  if (ownsDir_) RemoveTree(dataDir_);
}

void Game::LoadScene(const std::string& name) {
  SceneManager::LoadScene(name);
  Frames(1);
}

void Game::EmptyScene() {}

GameObject& Game::Spawn(const std::string& path, Vector3 position) {
  GameObject* t = Resources::LoadTemplate(path);
  if (!t) throw std::runtime_error("no template " + path);
  return Instantiate(*t, position, t->transform().localRotation);
}

void Game::Frames(int n) {
  for (int i = 0; i < n; ++i) Engine::Get().RunFrame(1.f / 60.f);
}
// Rounds to the nearest frame: 0.12 s is 7.2 frames and runs 7; anything under half a frame runs
// none.
void Game::Step(float seconds) { Frames(int(seconds * 60.f + 0.5f)); }

Vector2 Game::WorldToScreen(Vector2 w) {
  if (Camera* c = Camera::main()) {
    Vector3 s = c->WorldToScreenPoint({w.x, w.y, 0});
    return {s.x, s.y};
  }
  float h = 5, wd = h * float(Screen::width) / float(Screen::height);
  // With h = 5, y = 5 maps to the full screen height and y = 0 to the middle; x is scaled by the
  // aspect ratio.
  return {(w.x / wd + 1) * 0.5f * float(Screen::width), (w.y / h + 1) * 0.5f * float(Screen::height)};
}

static void PushPointer(InputEvent::Kind k, Vector2 screen) {
  InputEvent e{k};
  e.pos = screen;
  e.button = 0;
  Input::Push(e);
}

void Game::Down(Vector2 w) { PushPointer(InputEvent::PointerDown, WorldToScreen(w)); }
void Game::Move(Vector2 w) { PushPointer(InputEvent::PointerMove, WorldToScreen(w)); }
void Game::Up(Vector2 w) { PushPointer(InputEvent::PointerUp, WorldToScreen(w)); }
void Game::Tap(Vector2 w) {
  Down(w);
  Frames(1);
  Up(w);
  Frames(1);
}
void Game::Swipe(Vector2 from, Vector2 to, float duration) {
  Down(from);
  Frames(1);
  // At least one move, so a zero duration still reaches the end point and f never divides by zero.
  int frames = std::max(1, int(duration * 60.f + 0.5f));
  for (int i = 1; i <= frames; ++i) {
    float f = float(i) / float(frames);
    Move(from + (to - from) * f);
    Frames(1);
  }
  Up(to);
  Frames(1);
}
void Game::Click(const std::string& path) {
  ScriptEvent ev;
  ev.kind = ScriptEvent::Click;
  ev.path = path;
  ev.t = 0;
  InputScriptPlayer p({ev});
  p.BeforeFrame(Time::timeAsDouble);
  Frames(1);
  p.BeforeFrame(Time::timeAsDouble);
  Frames(1);
}
void Game::Key(const std::string& name) {
  InputEvent d{InputEvent::KeyDown};
  d.key = KeyCodeFromName(name);
  Input::Push(d);
  InputEvent u{InputEvent::KeyUp};
  u.key = d.key;
  Input::Push(u);
  Frames(1);
}

GameObject* Game::Find(const std::string& path) const {
  std::string p = !path.empty() && path[0] == '/' ? path.substr(1) : path;
  for (Scene* s : SceneManager::LoadedScenes())
    if (GameObject* o = s->FindPath(p)) return o;
  return nullptr;
}

bool Game::LogContains(const std::string& f) const { return Debug::Contains(f); }
int Game::LogCount(const std::string& f) const { return Debug::Count(f); }
std::vector<std::string> Game::Sounds() const { return Engine::Get().soundLog; }

void FailWritesOfKey(const std::string& storeFile, const std::string& key) {
  sqlite3* c = nullptr;
  bool ok = sqlite3_open(storeFile.c_str(), &c) == SQLITE_OK;
  // The trigger is stored in the database file, so it keeps refusing inserts of this key after the
  // connection closes, while other keys still go in. The prefs table must already exist, or the
  // function throws.
  std::string sql = "CREATE TRIGGER full BEFORE INSERT ON prefs WHEN NEW.key = '" + key +
                    "' BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END";
  ok = ok && sqlite3_exec(c, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(c);
  if (!ok) throw std::runtime_error("could not add the failing trigger to " + storeFile);
}

}  // namespace nest::test
