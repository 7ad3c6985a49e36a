#include "app/runner.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include <nlohmann/json.hpp>

#include "platform/camera.h"
#include "platform/engine.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/resources.h"
#include "platform/scene.h"
#include "platform/time.h"

namespace nest {

using nlohmann::json;

namespace {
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
    "                [--scene NAME | --level N] [--seconds S] [--input FILE] [--dump FILE] [--screenshot FILE]\n";

bool ParseInt(const std::string& s, long long& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno != 0 || !end || *end != 0) return false;
  out = v;
  return true;
}
}  // namespace

void SetWindowLoop(WindowLoop loop) { windowLoop() = std::move(loop); }
void SetScreenshotHook(ScreenshotHook hook) { screenshotHook() = std::move(hook); }

bool ParseOptions(const std::vector<std::string>& args, RunnerOptions& o, std::string& err) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= args.size()) {
        err = "option " + a + " needs a value";
        return false;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--headless") {
      o.headless = true;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--data-dir") {
      if (!value(v)) return false;
      o.dataDir = v;
    } else if (a == "--now") {
      if (!value(v)) return false;
      if (!DateTime::ParseIso(v)) {
        err = "--now wants YYYY-MM-DDTHH:MM:SS, got \"" + v + "\"";
        return false;
      }
      o.now = v;
    } else if (a == "--pref") {
      if (!value(v)) return false;
      auto eq = v.find('=');
      if (eq == std::string::npos || eq == 0) {
        err = "--pref wants KEY=VALUE, got \"" + v + "\"";
        return false;
      }
      o.prefs.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    } else if (a == "--scene") {
      if (!value(v)) return false;
      o.scene = v;
    } else if (a == "--level") {
      if (!value(v)) return false;
      long long n;
      if (!ParseInt(v, n) || n < 1 || n > 100000) {
        err = "--level wants a level number, got \"" + v + "\"";
        return false;
      }
      o.level = int(n);
    } else if (a == "--seconds") {
      if (!value(v)) return false;
      char* end = nullptr;
      double s = std::strtod(v.c_str(), &end);
      if (!end || *end != 0 || !(s >= 0) || s > 1e7) {
        err = "--seconds wants a number of seconds, got \"" + v + "\"";
        return false;
      }
      o.seconds = s;
    } else if (a == "--input") {
      if (!value(v)) return false;
      o.inputFile = v;
    } else if (a == "--dump") {
      if (!value(v)) return false;
      o.dumpFile = v;
    } else if (a == "--screenshot") {
      if (!value(v)) return false;
      o.screenshotFile = v;
    } else {
      err = "unknown option \"" + a + "\"";
      return false;
    }
  }
  if (o.scene && o.level) {
    err = "--scene and --level cannot be used together";
    return false;
  }
  return true;
}

bool ParseInputScript(const std::string& text, std::vector<ScriptEvent>& out, std::string& err) {
  json j;
  try {
    j = json::parse(text);
  } catch (const json::parse_error& e) {
    err = std::string("malformed JSON: ") + e.what();
    return false;
  }
  if (!j.is_object() || !j.contains("events") || !j["events"].is_array()) {
    err = "an input script is {\"events\": [...]}";
    return false;
  }
  auto point = [](const json& p, float& x, float& y) {
    if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number()) return false;
    x = p[0].get<float>();
    y = p[1].get<float>();
    return true;
  };
  int idx = 0;
  for (auto& e : j["events"]) {
    std::string where = "event " + std::to_string(idx++);
    if (!e.is_object() || !e.contains("t") || !e["t"].is_number() || e["t"].get<double>() < 0) {
      err = where + ": needs \"t\", seconds since start";
      return false;
    }
    ScriptEvent ev;
    ev.t = e["t"].get<double>();
    int kinds = 0;
    for (const char* k : {"down", "move", "up", "tap", "swipe", "click", "key"})
      if (e.contains(k)) ++kinds;
    if (kinds != 1) {
      err = where + ": needs exactly one of down, move, up, tap, swipe, click, key";
      return false;
    }
    bool ok = true;
    if (e.contains("down"))
      ev.kind = ScriptEvent::Down, ok = point(e["down"], ev.x, ev.y);
    else if (e.contains("move"))
      ev.kind = ScriptEvent::Move, ok = point(e["move"], ev.x, ev.y);
    else if (e.contains("up"))
      ev.kind = ScriptEvent::Up, ok = point(e["up"], ev.x, ev.y);
    else if (e.contains("tap"))
      ev.kind = ScriptEvent::Tap, ok = point(e["tap"], ev.x, ev.y);
    else if (e.contains("swipe")) {
      ev.kind = ScriptEvent::Swipe;
      auto& s = e["swipe"];
      ok = s.is_object() && s.contains("from") && s.contains("to") && point(s["from"], ev.x, ev.y) &&
           point(s["to"], ev.x2, ev.y2);
      if (ok) {
        ev.duration = s.contains("duration") && s["duration"].is_number() ? s["duration"].get<double>() : 0.1;
        ok = ev.duration >= 0 && ev.duration < 1e5;
      }
    } else if (e.contains("click")) {
      ev.kind = ScriptEvent::Click;
      ok = e["click"].is_string();
      if (ok) ev.path = e["click"].get<std::string>();
    } else {
      ev.kind = ScriptEvent::Key;
      ok = e["key"].is_string() && KeyCodeFromName(e["key"].get<std::string>()) != KeyCode::None;
      if (ok) ev.key = e["key"].get<std::string>();
    }
    if (!ok) {
      err = where + ": malformed " +
            std::string(e.contains("swipe")   ? "swipe {\"from\": [x, y], \"to\": [x, y], \"duration\": s}"
                        : e.contains("click") ? "click (an object path)"
                        : e.contains("key")   ? "key (a key name such as \"C\")"
                                              : "point [x, y]");
      return false;
    }
    out.push_back(ev);
  }
  std::stable_sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.t < b.t; });
  return true;
}

// ---------------------------------------------------------------- script player

namespace {
Vector2 ToScreen(float x, float y) {
  if (Camera* c = Camera::main()) {
    Vector3 s = c->WorldToScreenPoint({x, y, 0});
    return {s.x, s.y};
  }
  // No camera: the default level camera (size 5, centred).
  float h = 5, w = h * float(Screen::width) / float(Screen::height);
  return {(x / w + 1) * 0.5f * float(Screen::width), (y / h + 1) * 0.5f * float(Screen::height)};
}
void PushPointer(InputEvent::Kind k, Vector2 p) {
  InputEvent e{k};
  e.pos = p;
  e.button = 0;
  Input::Push(e);
}
GameObject* FindByPath(const std::string& path) {
  std::string p = !path.empty() && path[0] == '/' ? path.substr(1) : path;
  for (Scene* s : SceneManager::LoadedScenes())
    if (GameObject* o = s->FindPath(p)) return o;
  return nullptr;
}
}  // namespace

InputScriptPlayer::InputScriptPlayer(std::vector<ScriptEvent> events) : events_(std::move(events)) {}

void InputScriptPlayer::ReleaseNextFrame(Vector2 screen) {
  ScriptEvent up;
  up.x = screen.x;
  up.y = screen.y;
  deferredUps_.push_back(up);
}

bool InputScriptPlayer::finished() const { return next_ >= events_.size() && swipes_.empty() && deferredUps_.empty(); }

void InputScriptPlayer::BeforeFrame(double time) {
  for (auto& up : deferredUps_) PushPointer(InputEvent::PointerUp, {up.x, up.y});
  deferredUps_.clear();
  // Swipes in progress: a move every frame, then up.
  for (auto it = swipes_.begin(); it != swipes_.end();) {
    double f = it->ev.duration > 0 ? (time - it->start) / it->ev.duration : 1;
    if (f > 1) f = 1;
    float x = it->ev.x + float(f) * (it->ev.x2 - it->ev.x);
    float y = it->ev.y + float(f) * (it->ev.y2 - it->ev.y);
    PushPointer(InputEvent::PointerMove, ToScreen(x, y));
    if (f >= 1) {
      ReleaseNextFrame(ToScreen(x, y));
      it = swipes_.erase(it);
    } else {
      ++it;
    }
  }
  while (next_ < events_.size() && events_[next_].t <= time + 1e-9) {
    const ScriptEvent& e = events_[next_++];
    switch (e.kind) {
      case ScriptEvent::Down:
        PushPointer(InputEvent::PointerDown, ToScreen(e.x, e.y));
        break;
      case ScriptEvent::Move:
        PushPointer(InputEvent::PointerMove, ToScreen(e.x, e.y));
        break;
      case ScriptEvent::Up:
        PushPointer(InputEvent::PointerUp, ToScreen(e.x, e.y));
        break;
      case ScriptEvent::Tap: {
        Vector2 s = ToScreen(e.x, e.y);
        PushPointer(InputEvent::PointerDown, s);
        ReleaseNextFrame(s);
        break;
      }
      case ScriptEvent::Swipe: {
        PushPointer(InputEvent::PointerDown, ToScreen(e.x, e.y));
        swipes_.push_back({e, e.t});
        break;
      }
      case ScriptEvent::Click: {
        GameObject* o = FindByPath(e.path);
        if (!o) {
          Debug::LogWarning("input script: no object \"" + e.path + "\" to click");
          break;
        }
        Vector2 s;
        bool found = false;
        for (auto* sys : Engine::Systems())
          if (sys->ScreenPointOf(*o, s)) {
            found = true;
            break;
          }
        if (!found) {
          Vector3 p = o->transform().position();
          s = ToScreen(p.x, p.y);
        }
        PushPointer(InputEvent::PointerDown, s);
        ReleaseNextFrame(s);
        break;
      }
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
void DumpObject(const GameObject& o, const std::string& prefix, json& out) {
  json j;
  std::string path = prefix.empty() ? o.name : prefix + "/" + o.name;
  j["path"] = path;
  j["name"] = o.name;
  j["tag"] = o.tag;
  j["layer"] = o.layer;
  j["active"] = o.activeInHierarchy();
  Vector3 p = o.transform().position();
  j["position"] = {p.x, p.y, p.z};
  json comps = json::array();
  for (size_t i = 0; i < o.components().size(); ++i) {
    auto& c = o.components()[i];
    comps.push_back(c->TypeName());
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

// ---------------------------------------------------------------- boot and run

bool BootFromOptions(const RunnerOptions& o, std::string& err) {
  EngineConfig cfg;
  cfg.headless = o.headless;
  cfg.dataDir = o.dataDir;
  if (cfg.dataDir.empty()) {
    if (char* p = SDL_GetPrefPath("Nestling", "Nestling")) {
      cfg.dataDir = p;
      SDL_free(p);
      while (cfg.dataDir.size() > 1 && cfg.dataDir.back() == '/') cfg.dataDir.pop_back();
    }
  }
  Engine::Get().Boot(cfg);
  if (o.now) DateTime::SetFake(*DateTime::ParseIso(*o.now));
  for (auto& [k, v] : o.prefs) {
    long long n;
    if (ParseInt(v, n) && n >= INT32_MIN && n <= INT32_MAX)
      PlayerPrefs::SetInt(k, int(n));
    else
      PlayerPrefs::SetString(k, v);
  }
  if (o.level) {
    PlayerPrefs::SetInt("nowLevel", *o.level);
    SceneManager::LoadScene("Rope");
  } else if (o.scene) {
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

int RunGame(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  RunnerOptions o;
  std::string err;
  if (!ParseOptions(args, o, err)) {
    std::fprintf(stderr, "nestling: %s\n%s", err.c_str(), kUsage);
    return 2;
  }
  if (o.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::vector<ScriptEvent> events;
  if (o.inputFile) {
    auto text = Resources::ReadFile(*o.inputFile);
    if (!text) {
      std::fprintf(stderr, "nestling: cannot read input script \"%s\"\n", o.inputFile->c_str());
      return 2;
    }
    if (!ParseInputScript(*text, events, err)) {
      std::fprintf(stderr, "nestling: input script \"%s\": %s\n", o.inputFile->c_str(), err.c_str());
      return 2;
    }
  }
  if (!o.headless && !windowLoop()) {
    std::fprintf(stderr, "nestling: this build has no window backend yet; running headless\n");
    o.headless = true;
  }
  if (!BootFromOptions(o, err)) {
    std::fprintf(stderr, "nestling: %s\n", err.c_str());
    Engine::Get().Shutdown();
    return 2;
  }
  InputScriptPlayer player(std::move(events));
  int status = 0;
  if (!o.headless) {
    status = windowLoop()(o, &player);
  } else {
    auto& eng = Engine::Get();
    long long frames = o.seconds ? (long long)(*o.seconds * 60.0 + 0.5) : -1;
    for (long long f = 0; (frames < 0 || f < frames) && !eng.quitRequested; ++f) {
      double nextTime = Time::timeAsDouble + 1.0 / 60.0;
      player.BeforeFrame(nextTime);
      eng.RunFrame(1.f / 60.f);
    }
  }
  if (o.screenshotFile) {
    if (!screenshotHook() || !screenshotHook()(*o.screenshotFile)) {
      std::fprintf(stderr, "nestling: could not save a screenshot to \"%s\"\n", o.screenshotFile->c_str());
      status = status ? status : 1;
    }
  }
  if (o.dumpFile) {
    std::ofstream out(*o.dumpFile);
    if (!out) {
      std::fprintf(stderr, "nestling: cannot write the dump \"%s\"\n", o.dumpFile->c_str());
      status = 2;
    } else {
      out << BuildDump().dump(1) << "\n";
    }
  }
  PlayerPrefs::Save();
  Engine::Get().Shutdown();
  return status;
}

}  // namespace nest
