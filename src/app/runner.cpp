/*
 * Turns a command line into one run of the game. RunGame parses the options, reads the input
 * script, boots the engine, then hands an InputScriptPlayer to the registered window loop or to
 * the headless loop, and at the end writes the screenshot and dump before saving and shutting
 * down. Script events hold world coordinates and become screen pixels when the player pushes them
 * to Input, ahead of the frame that should see them. The window loop and screenshot hook are
 * process-wide slots that must be filled before RunGame looks at them.
 */
#include "app/runner.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>
#include "app/option_table.h"
#include "app/strict_number.h"

#include "platform/ad_sdk.h"
#include "platform/camera.h"
#include "platform/engine.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/resources.h"
#include "platform/scene.h"
#include "platform/time.h"

#ifndef NEST_VERSION
// A build that sets its own version must define it as a string, since VersionText appends it to
// one.
#define NEST_VERSION "0.0.0"
#endif

namespace nest {

using nlohmann::json;

namespace {
// The function-local static is built at first use, so SetWindowLoop works even from another file's
// static initialiser. An empty function means that no loop is registered, which RunGame tests for.
WindowLoop& windowLoop() {
  static WindowLoop l;
  return l;
}
ScreenshotHook& screenshotHook() {
  static ScreenshotHook h;
  return h;
}

const char* kUsage =
    "usage: nestling [--headless] [--data-dir DIR] [--now YYYY-MM-DDTHH:MM:SS] [--pref KEY=VALUE]...\n"
    "                [--scene NAME | --level N] [--seconds S] [--input FILE] [--dump FILE] [--screenshot FILE]\n"
    "                [--assets DIR] [--ads ready|none|fail] [--version]\n";

// Small enough for the cast to int in --level. The `wants` texts below and the "t" message in
// ParseInputScript spell these limits out, so they must change together.
constexpr long long kMaxLevel = 100000;
constexpr double kMaxSeconds = 1e7;  // about 115 days of play

// One command-line option. `value` names its argument (nullptr for a flag);
// `wants` says what a good value is, for the error message.
struct OptionSpec {
  const char* name;
  const char* value;
  const char* wants;
  const char* meaning;  // nullptr: an alias, not listed in the help
  // A plain function pointer, so the lambdas in the table cannot capture. False refuses the value,
  // and ParseOptionTable then builds the message from `wants`.
  bool (*apply)(RunnerOptions& o, const std::string& v);
};

// A repeated option overwrites its earlier value, except --pref, which appends. The flags return
// the result of their assignment, which is true, so they report success. HelpText lists the
// entries in this order.
const OptionSpec kOptions[] = {
    {"--headless", nullptr, nullptr, "no window, no sound device; each frame is exactly 1/60 s of simulated time",
     [](RunnerOptions& o, const std::string&) { return o.headless = true; }},
    {"--data-dir", "DIR", "a folder", "the folder of the saved progress (default: the per-user data folder)",
     [](RunnerOptions& o, const std::string& v) {
       o.dataDir = v;
       return true;
     }},
    {"--now", "YYYY-MM-DDTHH:MM:SS", "YYYY-MM-DDTHH:MM:SS",
     "the local wall clock at start; it then advances with simulated time",
     [](RunnerOptions& o, const std::string& v) {
       // Checked here because BootFromOptions parses the text again and dereferences the result
       // without a test.
       if (!DateTime::ParseIso(v)) return false;
       o.now = v;
       return true;
     }},
    {"--pref", "KEY=VALUE", "KEY=VALUE",
     "writes a saved entry before start (integers as integers, anything else as text); repeatable",
     [](RunnerOptions& o, const std::string& v) {
       auto eq = v.find('=');
       // The split is at the first '=': "a=b=c" gives key "a" and value "b=c", "a=" gives an empty
       // text, and "=b" is refused for want of a key.
       if (eq == std::string::npos || eq == 0) return false;
       o.prefs.emplace_back(v.substr(0, eq), v.substr(eq + 1));
       return true;
     }},
    {"--scene", "NAME", "a scene name", "the first scene (\"Loading\", \"Menu\", \"Rope\", \"Build\")",
     [](RunnerOptions& o, const std::string& v) {
       o.scene = v;
       return true;
     }},
    {"--level", "N", "a level number from 1 to 100000", "sets \"nowLevel\" to N and starts the level scene",
     [](RunnerOptions& o, const std::string& v) {
       auto n = ParseStrictInt(v, 1, kMaxLevel);
       if (n) o.level = int(*n);
       return n.has_value();
     }},
    {"--seconds", "S", "a number of seconds from 0 to 10000000", "simulated seconds to run, then exit 0",
     [](RunnerOptions& o, const std::string& v) {
       auto s = ParseStrictDouble(v, 0, kMaxSeconds);
       if (s) o.seconds = *s;
       return s.has_value();
     }},
    {"--input", "FILE", "a file name", "an input script, {\"events\": [...]}",
     [](RunnerOptions& o, const std::string& v) {
       o.inputFile = v;
       return true;
     }},
    {"--dump", "FILE", "a file name",
     "writes the scene, time, saved entries, objects, log and sounds as JSON at the end",
     [](RunnerOptions& o, const std::string& v) {
       o.dumpFile = v;
       return true;
     }},
    {"--screenshot", "FILE", "a file name", "saves the last frame as PNG",
     [](RunnerOptions& o, const std::string& v) {
       o.screenshotFile = v;
       return true;
     }},
    {"--assets", "DIR", "a folder", "the game's assets folder (default: $NEST_ASSETS, else found from the program)",
     [](RunnerOptions& o, const std::string& v) {
       o.assetRoot = v;
       return true;
     }},
    {"--ads", "ready|none|fail", "ready, none or fail",
     "advertisements: every load fills at once, never fills, or always fails",
     [](RunnerOptions& o, const std::string& v) {
       AdMode m;
       // AdMode::Normal is a mode of the game but not a choice here, so its name is refused even
       // if ParseAdMode knows it.
       if (!ParseAdMode(v, m) || m == AdMode::Normal) return false;
       o.ads = v;
       return true;
     }},
    {"--version", nullptr, nullptr, "prints the version",
     [](RunnerOptions& o, const std::string&) { return o.version = true; }},
    {"--help", nullptr, nullptr, "prints this help",
     [](RunnerOptions& o, const std::string&) { return o.help = true; }},
    {"-h", nullptr, nullptr, nullptr, [](RunnerOptions& o, const std::string&) { return o.help = true; }},
};

std::string HelpText() {
  std::string out = kUsage;
  out += "\n";
  for (const OptionSpec& spec : kOptions) {
    if (!spec.meaning) continue;
    std::string left = std::string("  ") + spec.name + (spec.value ? std::string(" ") + spec.value : "");
    // Pads the left column to 34 characters, or to two spaces past a longer entry, so the meanings
    // line up: "  --headless" has 12 characters and gets 22 spaces.
    left.resize(std::max<size_t>(left.size() + 2, 34), ' ');
    out += left + spec.meaning + "\n";
  }
  out +=
      "\nAn unknown option, a bad value, a missing file or a malformed input script prints a message\n"
      "and exits with status 2.\n";
  return out;
}
}  // namespace

std::string VersionText() { return std::string("nestling ") + NEST_VERSION; }

void SetWindowLoop(WindowLoop loop) { windowLoop() = std::move(loop); }
void SetScreenshotHook(ScreenshotHook hook) { screenshotHook() = std::move(hook); }

// Adding 0.5 before the cast rounds to the nearest frame: 0.02 s is 1.2 frames and gives 1, 0.03 s
// is 1.8 and gives 2. Zero seconds gives 0 frames, which differs from -1, no limit.
long long FrameBudget(const RunnerOptions& o) { return o.seconds ? (long long)(*o.seconds * 60.0 + 0.5) : -1; }

bool ParseOptions(const std::vector<std::string>& args, RunnerOptions& o, std::string& err) {
  if (!ParseOptionTable(args, kOptions, o, err)) return false;
  // Tested after the whole table has run, so the order of the two options does not matter.
  if (o.scene && o.level) {
    err = "--scene and --level cannot be used together";
    return false;
  }
  return true;
}

namespace {
// Script times and coordinates: finite, and small enough that a float holds
// them and a frame can reach them.
constexpr double kMaxScriptTime = kMaxSeconds;
constexpr double kMaxCoordinate = 1e6;  // world units; the level view is about 10 across

// Accepts a JSON number within [lo, hi], both ends included. `out` is written only on success, so
// a caller's default survives a refusal.
bool Number(const json& v, double lo, double hi, double& out) {
  if (!v.is_number()) return false;
  double d = v.get<double>();
  if (!std::isfinite(d) || d < lo || d > hi) return false;
  out = d;
  return true;
}

// Needs an array of exactly two numbers. Both are checked before x or y is written, so a bad
// second number leaves the point untouched.
bool Point(const json& p, float& x, float& y) {
  double dx = 0, dy = 0;
  if (!p.is_array() || p.size() != 2 || !Number(p[0], -kMaxCoordinate, kMaxCoordinate, dx) ||
      !Number(p[1], -kMaxCoordinate, kMaxCoordinate, dy))
    return false;
  x = float(dx);
  y = float(dy);
  return true;
}

// Reads one event's kind and arguments; false when they are malformed.
bool ReadEvent(const json& e, ScriptEvent& ev) {
  static constexpr std::pair<const char*, ScriptEvent::Kind> kPointKinds[] = {
      {"down", ScriptEvent::Down}, {"move", ScriptEvent::Move}, {"up", ScriptEvent::Up}, {"tap", ScriptEvent::Tap}};
  for (auto [key, kind] : kPointKinds)
    if (e.contains(key)) {
      // The kind is set before the arguments are checked, here and in the branches below, because
      // ParseInputScript uses it after a failure to pick the form that its message shows.
      ev.kind = kind;
      return Point(e[key], ev.x, ev.y);
    }
  if (e.contains("swipe")) {
    ev.kind = ScriptEvent::Swipe;
    const json& s = e["swipe"];
    if (!s.is_object() || !s.contains("from") || !s.contains("to") || !Point(s["from"], ev.x, ev.y) ||
        !Point(s["to"], ev.x2, ev.y2))
      return false;
    ev.duration = 0.1;  // a duration that is missing or not a number keeps the default
    if (!s.contains("duration") || !s["duration"].is_number()) return true;
    // A numeric duration outside 0 to 1e5 makes the event malformed rather than falling back to
    // the default. Zero is allowed, and BeforeFrame handles it without dividing.
    return Number(s["duration"], 0, 1e5, ev.duration);
  }
  if (e.contains("click")) {
    ev.kind = ScriptEvent::Click;
    if (!e["click"].is_string()) return false;
    ev.path = e["click"].get<std::string>();
    return true;
  }
  // Reached only when no other kind matched. ParseInputScript has already counted exactly one
  // kind, so "key" must be present; operator[] on a const json object requires that.
  ev.kind = ScriptEvent::Key;
  if (!e["key"].is_string() || KeyCodeFromName(e["key"].get<std::string>()) == KeyCode::None) return false;
  ev.key = e["key"].get<std::string>();
  return true;
}

// The optional pointer of a down, move, up, tap or swipe: "button" (0-2) or
// "finger" (a touch, id 0-9), not both; an empty string when they are fine.
std::string ReadPointer(const json& e, ScriptEvent& ev) {
  bool hasButton = e.contains("button"), hasFinger = e.contains("finger");
  if (!hasButton && !hasFinger) return "";
  // Relies on the kind that ReadEvent has set, so it must run after it.
  if (ev.kind == ScriptEvent::Click || ev.kind == ScriptEvent::Key)
    return "\"button\" and \"finger\" go with a pointer event";
  if (hasButton && hasFinger) return "\"button\" and \"finger\" cannot be used together";
  const json& v = hasButton ? e["button"] : e["finger"];
  int hi = hasButton ? 2 : 9;
  // Testing for an integer first refuses 1.0 and "1" alike, and keeps get<long long>() from
  // throwing on a value that is not a number.
  if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() > hi)
    return hasButton ? "\"button\" is 0 (primary), 1 (secondary) or 2 (middle)" : "\"finger\" is a touch id, 0 to 9";
  (hasButton ? ev.button : ev.finger) = int(v.get<long long>());
  return "";
}

// The default covers down, move, up and tap, which share the [x, y] form.
const char* ExpectedForm(ScriptEvent::Kind k) {
  switch (k) {
    case ScriptEvent::Swipe:
      return "swipe {\"from\": [x, y], \"to\": [x, y], \"duration\": s}";
    case ScriptEvent::Click:
      return "click (an object path)";
    case ScriptEvent::Key:
      return "key (a key name such as \"C\")";
    default:
      return "point [x, y]";
  }
}
}  // namespace

bool ParseInputScript(const std::string& text, std::vector<ScriptEvent>& out, std::string& err) {
  json j;
  try {
    j = json::parse(text);
  } catch (const json::exception& e) {
    // Not only syntax: a number too large for a double ("1e400") is refused here too.
    err = std::string("malformed JSON: ") + e.what();
    return false;
  }
  if (!j.is_object() || !j.contains("events") || !j["events"].is_array()) {
    err = "an input script is {\"events\": [...]}";
    return false;
  }
  int idx = 0;
  for (const json& e : j["events"]) {
    // Counts from 0 in file order, since sorting happens after the loop; a message about "event 2"
    // means the third entry as written.
    std::string where = "event " + std::to_string(idx++);
    ScriptEvent ev;
    if (!e.is_object() || !e.contains("t") || !Number(e["t"], 0, kMaxScriptTime, ev.t)) {
      err = where + ": needs \"t\", seconds since start (0 to 10000000)";
      return false;
    }
    int kinds = 0;
    for (const char* k : {"down", "move", "up", "tap", "swipe", "click", "key"})
      if (e.contains(k)) ++kinds;
    // Zero kinds leaves nothing to do, and two would make the result depend on the order of the
    // tests in ReadEvent, so both are refused.
    if (kinds != 1) {
      err = where + ": needs exactly one of down, move, up, tap, swipe, click, key";
      return false;
    }
    if (!ReadEvent(e, ev)) {
      err = where + ": malformed " + ExpectedForm(ev.kind);
      return false;
    }
    if (std::string p = ReadPointer(e, ev); !p.empty()) {
      err = where + ": " + p;
      return false;
    }
    // Events accepted before a later one fails stay in `out`, so a caller must not play it after a
    // false return.
    out.push_back(ev);
  }
  // The player walks the list once from front to back, so it must be in time order. The stable
  // sort keeps file order for equal times, so a down and an up written with the same "t" are not
  // swapped.
  std::stable_sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.t < b.t; });
  return true;
}

// ---------------------------------------------------------------- script player

namespace {
// Projects a world point on the plane z = 0 to screen pixels through the camera as it stands at
// the time of the call.
Vector2 ToScreen(float x, float y) {
  if (Camera* c = Camera::main()) {
    Vector3 s = c->WorldToScreenPoint({x, y, 0});
    return {s.x, s.y};
  }
  // No camera: the default level camera (size 5, centred).
  float h = 5, w = h * float(Screen::width) / float(Screen::height);
  // Maps -w..w and -h..h to the full screen. On a 1000 x 500 screen w is 10, so world (5, 0)
  // becomes pixel (750, 250).
  return {(x / w + 1) * 0.5f * float(Screen::width), (y / h + 1) * 0.5f * float(Screen::height)};
}
void PushPointer(InputEvent::Kind k, Vector2 p, const ScriptEvent& by) {
  InputEvent e{k};
  e.pos = p;
  // A finger event carries button -1 and its id; a mouse event carries its button and finger id 0.
  // The button therefore tells finger 0 from the mouse.
  e.button = by.finger >= 0 ? -1 : by.button;
  e.fingerId = by.finger >= 0 ? by.finger : 0;
  Input::Push(e);
}
// Drops one leading '/' and returns the first match in the order of the loaded scenes, or nullptr.
// Paths are then written as DumpObject prints them, so a dump can supply them.
GameObject* FindByPath(const std::string& path) {
  std::string p = !path.empty() && path[0] == '/' ? path.substr(1) : path;
  for (Scene* s : SceneManager::LoadedScenes())
    if (GameObject* o = s->FindPath(p)) return o;
  return nullptr;
}
}  // namespace

InputScriptPlayer::InputScriptPlayer(std::vector<ScriptEvent> events) : events_(std::move(events)) {}

// Queues the release for the next BeforeFrame, so that a frame runs with the pointer down. The
// copy's x and y are overwritten with screen pixels, unlike the world coordinates in events_: the
// release lands on the same pixel even if the camera moves in between.
void InputScriptPlayer::ReleaseNextFrame(const ScriptEvent& e, Vector2 screen) {
  ScriptEvent up = e;
  up.x = screen.x;
  up.y = screen.y;
  deferredUps_.push_back(up);
}

// Consuming the last event is not enough: a swipe may still be moving, or a release may be waiting
// for the next frame.
bool InputScriptPlayer::finished() const { return next_ >= events_.size() && swipes_.empty() && deferredUps_.empty(); }

// The order of the three steps matters. Releases left by the last call go first and the queue is
// cleared, then running swipes move, then due events start. Whatever the later steps queue thus
// waits a frame, and a new swipe makes its first move on the next call.
void InputScriptPlayer::BeforeFrame(double time) {
  for (auto& up : deferredUps_) PushPointer(InputEvent::PointerUp, {up.x, up.y}, up);
  deferredUps_.clear();
  // Swipes in progress: a move every frame, then up.
  for (auto it = swipes_.begin(); it != swipes_.end();) {
    // Share of the swipe done by now: one that starts at 1 s and lasts 2 s is halfway at time 2. A
    // zero duration counts as complete, which avoids the division.
    double f = it->ev.duration > 0 ? (time - it->start) / it->ev.duration : 1;
    // A frame rarely falls exactly on the end, so the share is capped to keep the last move from
    // overshooting the target.
    if (f > 1) f = 1;
    float x = it->ev.x + float(f) * (it->ev.x2 - it->ev.x);
    float y = it->ev.y + float(f) * (it->ev.y2 - it->ev.y);
    PushPointer(InputEvent::PointerMove, ToScreen(x, y), it->ev);
    if (f >= 1) {
      ReleaseNextFrame(it->ev, ToScreen(x, y));
      // The event was copied by ReleaseNextFrame, so it may go now. erase returns the next
      // element, which is why `it` is advanced only in the other branch.
      it = swipes_.erase(it);
    } else {
      ++it;
    }
  }
  // The small tolerance lets an event run on its intended frame when the summed frame times fall
  // just short of it. A long frame takes several events in one call.
  while (next_ < events_.size() && events_[next_].t <= time + 1e-9) {
    const ScriptEvent& e = events_[next_++];
    switch (e.kind) {
      case ScriptEvent::Down:
        PushPointer(InputEvent::PointerDown, ToScreen(e.x, e.y), e);
        break;
      case ScriptEvent::Move:
        PushPointer(InputEvent::PointerMove, ToScreen(e.x, e.y), e);
        break;
      case ScriptEvent::Up:
        PushPointer(InputEvent::PointerUp, ToScreen(e.x, e.y), e);
        break;
      case ScriptEvent::Tap: {
        Vector2 s = ToScreen(e.x, e.y);
        PushPointer(InputEvent::PointerDown, s, e);
        ReleaseNextFrame(e, s);
        break;
      }
      case ScriptEvent::Swipe: {
        PushPointer(InputEvent::PointerDown, ToScreen(e.x, e.y), e);
        // The start is the scripted time, not the frame's, so the swipe ends on schedule even when
        // its first frame comes late.
        swipes_.push_back({e, e.t});
        break;
      }
      case ScriptEvent::Click: {
        GameObject* o = FindByPath(e.path);
        // The path is looked up when the click falls due, so it may name an object created during
        // play. A missing one logs a warning, which the dump shows, and the script goes on.
        if (!o) {
          Debug::LogWarning("input script: no object \"" + e.path + "\" to click");
          break;
        }
        Vector2 s;
        bool found = false;
        // The first system that can place the object on screen decides the point. If none can, the
        // object's world position goes through ToScreen.
        for (auto* sys : Engine::Systems())
          if (sys->ScreenPointOf(*o, s)) {
            found = true;
            break;
          }
        if (!found) {
          Vector3 p = o->transform().position();
          s = ToScreen(p.x, p.y);
        }
        PushPointer(InputEvent::PointerDown, s, e);
        ReleaseNextFrame(e, s);
        break;
      }
      // Down and up are pushed together, ahead of the same frame, so a key is never held across
      // frames by a script.
      case ScriptEvent::Key: {
        InputEvent d{InputEvent::KeyDown};
        d.key = KeyCodeFromName(e.key);
        Input::Push(d);
        InputEvent u{InputEvent::KeyUp};
        u.key = d.key;
        Input::Push(u);
        break;
      }
    }
  }
}

// ---------------------------------------------------------------- dump

namespace {
// Appends the object and then its descendants to one flat array, parents before children. A child
// "B" of root "A" gets the path "A/B". Inactive objects are listed too, with "active" false.
void DumpObject(const GameObject& o, const std::string& prefix, json& out) {
  json j;
  std::string path = prefix.empty() ? o.name : prefix + "/" + o.name;
  j["path"] = path;
  j["name"] = o.name;
  j["tag"] = o.tag;
  j["layer"] = o.layer.get();
  j["active"] = o.activeInHierarchy();
  Vector3 p = o.transform().position();
  j["position"] = {p.x, p.y, p.z};
  json comps = json::array();
  for (size_t i = 0; i < o.components().size(); ++i) {
    auto& c = o.components()[i];
    comps.push_back(c->TypeName());
    // Components write their extra fields into the object's own entry, so two that use the same
    // key there overwrite each other. "components" is assigned after the loop and wins over such a
    // key.
    c->DumpExtra(j);
  }
  j["components"] = comps;
  out.push_back(std::move(j));
  for (auto& ch : o.children()) DumpObject(*ch, path, out);
}
}  // namespace

json BuildDump() {
  json d;
  Scene& active = SceneManager::GetActiveScene();
  d["scene"] = {{"name", active.name}, {"index", active.buildIndex}};
  d["time"] = Time::timeAsDouble;
  json prefs = json::object();
  for (auto& [k, v] : PlayerPrefs::All()) {
    // Keeps an integer entry a JSON number and a text entry a string, so 5 and "5" stay distinct
    // in the dump.
    if (auto* i = std::get_if<int32_t>(&v))
      prefs[k] = *i;
    else
      prefs[k] = std::get<std::string>(v);
  }
  d["prefs"] = prefs;
  json objs = json::array();
  for (Scene* s : SceneManager::LoadedScenes())
    for (auto& r : s->roots()) DumpObject(*r, "", objs);
  d["objects"] = objs;
  json log = json::array();
  for (auto& l : Debug::Lines()) log.push_back(l.text);
  d["log"] = log;
  d["sounds"] = Engine::Get().soundLog;
  return d;
}

bool WriteDump(const std::string& file, std::string& err) {
  // Saved text entries and log lines are bytes from outside and need not be
  // UTF-8; such bytes become U+FFFD so the dump is always written. The text
  // is made before the file is opened, so a failure never leaves it empty.
  std::string text = BuildDump().dump(1, ' ', false, json::error_handler_t::replace) + "\n";
  std::ofstream out(file, std::ios::binary);
  if (out) out << text;
  if (!out) {
    err = "cannot write the dump \"" + file + "\"";
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- boot and run

bool BootFromOptions(const RunnerOptions& o, std::string& err) {
  // The overload with an error code reports a bad path as false instead of throwing. An empty root
  // skips the check.
  if (std::error_code ec; !o.assetRoot.empty() && !std::filesystem::is_directory(o.assetRoot, ec)) {
    err = "--assets: no folder \"" + o.assetRoot + "\"";
    return false;
  }
  EngineConfig cfg;
  cfg.headless = o.headless;
  cfg.dataDir = o.dataDir;
  cfg.assetRoot = o.assetRoot;
  bool noUserFolder = false;
  if (cfg.dataDir.empty()) {
    if (char* p = SDL_GetPrefPath("Nestling", "Nestling")) {
      // The path is copied before SDL's buffer is freed. Trailing slashes are then stripped, but a
      // lone "/" is kept.
      cfg.dataDir = p;
      SDL_free(p);
      while (cfg.dataDir.size() > 1 && cfg.dataDir.back() == '/') cfg.dataDir.pop_back();
    } else {
      noUserFolder = true;
    }
  }
  // Taken before Boot, because later SDL calls may replace the error text.
  std::string why = noUserFolder ? SDL_GetError() : "";
  Engine::Get().Boot(cfg);
  // Must come before the entries below are written, so that a second instance stops before it
  // changes any progress.
  if (PlayerPrefs::FolderInUse()) {
    err = "the data folder \"" + cfg.dataDir + "\" is in use by another running instance of the game";
    return false;
  }
  if (noUserFolder)
    Debug::LogWarning("No per-user data folder (" + why +
                      "): progress is kept in memory for this run; --data-dir DIR keeps it");
  if (o.now) DateTime::SetFake(*DateTime::ParseIso(*o.now));
  if (AdMode mode; o.ads && ParseAdMode(*o.ads, mode)) AdSdk::SetMode(mode);
  // Integers that fit 32 bits are stored as integers and the rest as text: "5" is a number, while
  // "5x" and "3000000000" are text. This precedes LoadScene, so the first scene starts with these
  // values.
  for (auto& [k, v] : o.prefs) {
    if (auto n = ParseStrictInt(v, INT32_MIN, INT32_MAX))
      PlayerPrefs::SetInt(k, int(*n));
    else
      PlayerPrefs::SetString(k, v);
  }
  if (o.level) {
    // Written after the --pref entries, so --level wins over a --pref for "nowLevel".
    PlayerPrefs::SetInt("nowLevel", *o.level);
    SceneManager::LoadScene("Rope");
  } else if (o.scene) {
    // A negative index means that the name is not in the build list; it is refused here rather
    // than passed to LoadScene.
    if (SceneManager::BuildIndexOf(*o.scene) < 0) {
      err = "no scene \"" + *o.scene + "\" in the build list";
      return false;
    }
    SceneManager::LoadScene(*o.scene);
  } else {
    SceneManager::LoadScene(0);
  }
  return true;
}

namespace {
// Reads --input, if given; false (with a message) when it cannot be played.
bool LoadScript(const RunnerOptions& o, std::vector<ScriptEvent>& events, std::string& err) {
  if (!o.inputFile) return true;
  auto text = Resources::ReadFile(*o.inputFile);
  if (!text) {
    err = "cannot read input script \"" + *o.inputFile + "\"";
    return false;
  }
  if (!ParseInputScript(*text, events, err)) {
    // The right side is built in full before the assignment, so the parser's message is kept
    // behind the file name.
    err = "input script \"" + *o.inputFile + "\": " + err;
    return false;
  }
  return true;
}

// Runs until the frame budget is spent or the engine asks to quit. The end of the script does not
// stop it, so without --seconds the game itself must quit.
void RunHeadless(const RunnerOptions& o, InputScriptPlayer& player) {
  auto& eng = Engine::Get();
  long long frames = FrameBudget(o);
  for (long long f = 0; (frames < 0 || f < frames) && !eng.quitRequested; ++f) {
    // The player gets the time that the coming frame will have, not the current one, so an event
    // falls on the first frame whose time reaches it.
    double nextTime = Time::timeAsDouble + 1.0 / 60.0;
    player.BeforeFrame(nextTime);
    eng.RunFrame(1.f / 60.f);
  }
}
}  // namespace

int RunGame(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  RunnerOptions o;
  std::string err;
  if (!ParseOptions(args, o, err)) {
    std::fprintf(stderr, "nestling: %s\n%s", err.c_str(), kUsage);
    return 2;
  }
  if (o.help) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  if (o.version) {
    std::printf("%s\n", VersionText().c_str());
    return 0;
  }
  std::vector<ScriptEvent> events;
  // The script is read before the engine boots, so a bad file ends the run before any saved entry
  // is touched.
  if (!LoadScript(o, events, err)) {
    std::fprintf(stderr, "nestling: %s\n", err.c_str());
    return 2;
  }
  if (!o.headless && !windowLoop()) {
    std::fprintf(stderr, "nestling: this build has no window backend yet; running headless\n");
    // Set before BootFromOptions, which copies the flag into the engine's configuration; the
    // choice of loop below reads it as well.
    o.headless = true;
  }
  if (!BootFromOptions(o, err)) {
    std::fprintf(stderr, "nestling: %s\n", err.c_str());
    // BootFromOptions can fail after Engine::Boot has run, for example on an unknown scene, so the
    // engine is shut down on this path too.
    Engine::Get().Shutdown();
    return 2;
  }
  InputScriptPlayer player(std::move(events));
  int status = 0;
  if (!o.headless)
    status = windowLoop()(o, &player);
  else
    RunHeadless(o, player);
  if (o.screenshotFile) {
    if (!screenshotHook() || !screenshotHook()(*o.screenshotFile)) {
      std::fprintf(stderr, "nestling: could not save a screenshot to \"%s\"\n", o.screenshotFile->c_str());
      // A failed screenshot gives status 1 but does not hide a failure from the window loop. A
      // failed dump, below, sets 2 whatever came before.
      status = status ? status : 1;
    }
  }
  if (o.dumpFile && !WriteDump(*o.dumpFile, err)) {
    std::fprintf(stderr, "nestling: %s\n", err.c_str());
    status = 2;
  }
  // Progress is saved even when the screenshot or dump failed. The dump, the save and then the
  // shutdown keep this order because the first two read engine state.
  PlayerPrefs::Save();
  Engine::Get().Shutdown();
  return status;
}

}  // namespace nest
