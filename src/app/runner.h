// The command line: options, input scripts, the headless loop and the dump.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/math.h"

namespace nest {

struct RunnerOptions {
  bool headless = false;
  std::string dataDir;
  std::optional<std::string> now;
  std::vector<std::pair<std::string, std::string>> prefs;
  std::optional<std::string> scene;
  std::optional<int> level;
  std::optional<double> seconds;
  std::optional<std::string> inputFile;
  std::optional<std::string> dumpFile;
  std::optional<std::string> screenshotFile;
  std::string assetRoot;           // empty: the game's own (see Resources::BuiltInAssetRoot)
  std::optional<std::string> ads;  // "ready", "none", "fail"
  bool help = false;
  bool version = false;
};

// "nestling <version>", what --version prints.
std::string VersionText();

// Frames of 1/60 s that --seconds asks for; -1: until the game quits.
long long FrameBudget(const RunnerOptions& o);

// Parses argv (without the program name) through the option table: values are
// checked whole (numbers strictly, no empty values); on error returns false
// with a message naming the option.
bool ParseOptions(const std::vector<std::string>& args, RunnerOptions& out, std::string& error);

// One scripted input event, with world coordinates.
struct ScriptEvent {
  double t = 0;
  enum Kind { Down, Move, Up, Tap, Swipe, Click, Key } kind = Down;
  float x = 0, y = 0;    // down, move, up, tap; swipe start
  float x2 = 0, y2 = 0;  // swipe end
  double duration = 0;   // swipe
  std::string path;      // click
  std::string key;       // key
  // Which pointer a down, move, up, tap or swipe uses: a mouse button (0 the
  // primary, 1 the secondary, 2 the middle), or a finger when `finger` >= 0.
  int button = 0;
  int finger = -1;
};
bool ParseInputScript(const std::string& text, std::vector<ScriptEvent>& out, std::string& error);

// Feeds a script into the engine's input as simulated time passes.
class InputScriptPlayer {
 public:
  explicit InputScriptPlayer(std::vector<ScriptEvent> events);
  // Pushes what falls due before the frame that will run at `time`.
  void BeforeFrame(double time);
  bool finished() const;

 private:
  void ReleaseNextFrame(const ScriptEvent& e, Vector2 screen);
  struct Active {
    ScriptEvent ev;
    double start;
    bool released = false;
  };
  std::vector<ScriptEvent> events_;
  size_t next_ = 0;
  std::vector<Active> swipes_;
  std::vector<ScriptEvent> deferredUps_;  // taps and clicks release a frame later
};

nlohmann::json BuildDump();
// Writes BuildDump() to `file`; text that is not UTF-8 is replaced, never fatal.
bool WriteDump(const std::string& file, std::string& err);

// The window loop is provided by the window backend; until it is linked the
// game runs headless only.
using WindowLoop = std::function<int(const RunnerOptions&, InputScriptPlayer*)>;
void SetWindowLoop(WindowLoop loop);
// Saves the last frame to a PNG; provided by the renderer.
using ScreenshotHook = std::function<bool(const std::string& file)>;
void SetScreenshotHook(ScreenshotHook hook);

// Boots the engine as the options say and starts the first scene.
bool BootFromOptions(const RunnerOptions& o, std::string& error);
// main(): returns the process exit status.
int RunGame(int argc, char** argv);

}  // namespace nest
