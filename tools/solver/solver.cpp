// Finds inputs that win a level, headless: which rope to cut and when, taps
// on the egg and on the things that react to touch (wind blowers, rotating
// wood). Writes the shortest winning replay and, where it finds one, a
// three-star replay, in the game's --input format. Run it again whenever
// physics or a level changes:
//   build/nestling_solver --level 7 [--out tests/replays] [--budget 600] [--jobs 8]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/runner.h"
#include "egg/egg_new.h"
#include "egg/type_const.h"
#include "level/canva_control.h"
#include "level/level_rope.h"
#include "level/progress.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/scene.h"
#include "platform/time.h"
#include "support/harness.h"

using namespace nest;
using nlohmann::json;

namespace {

struct Action {
  double t;
  enum Kind { Cut, Tap } kind;
  int target;  // rope index, or tap target index
};

struct Outcome {
  bool won = false;
  int stars = 0;
  double seconds = 0;  // simulated time at the end of the attempt
  json events = json::array();
};

// What the player can act on, in a stable order.
std::string g_assets;  // empty: the game's own

struct Targets {
  int ropes = 0;
  std::vector<std::string> taps;  // "egg", or an object path
};

test::GameOptions Options() {
  test::GameOptions o;
  o.assetRoot = g_assets;
  return o;
}

std::vector<LevelRope*> Ropes() {
  std::vector<LevelRope*> out;
  for (Scene* s : SceneManager::LoadedScenes())
    for (auto& r : s->roots())
      for (auto* lr : r->GetComponentsInChildren<LevelRope>(true)) out.push_back(lr);
  return out;
}

std::vector<GameObject*> Touchables() {
  std::vector<GameObject*> out;
  for (Scene* s : SceneManager::LoadedScenes())
    for (auto& r : s->roots()) {
      for (auto* t : r->GetComponentsInChildren<TypeConst>())
        if (t->obstacleType == ObstacleType::Wind) out.push_back(&t->gameObject());
      for (auto* w : r->GetComponentsInChildren<RotateWood>()) out.push_back(&w->gameObject());
    }
  return out;
}

// As `--level N` starts it: only "nowLevel" set, counters of the run fresh.
void StartLevel(int level) {
  EggNew::failedTimes = 0;
  CanvaControl::failedTimes = 0;
  CanvaControl::isAd = false;
  PlayerPrefs::SetInt("nowLevel", level);
  SceneManager::LoadScene("Rope");
}

// The concrete input for an action at this moment, or null when its target is gone.
std::optional<json> Concretise(const Action& a, const Targets& tg) {
  json e;
  e["t"] = a.t;
  if (a.kind == Action::Cut) {
    auto ropes = Ropes();
    if (a.target >= int(ropes.size())) return std::nullopt;
    Transform& holder = ropes[size_t(a.target)]->transform();
    int n = holder.childCount();
    if (n < 3) return std::nullopt;  // already cut
    Vector3 p = holder.GetChild(n / 2).position();
    Vector3 d = holder.GetChild(n - 1).position() - holder.GetChild(0).position();
    Vector2 along = glm::length(d) > 1e-4f ? glm::normalize(Vector2(d)) : Vector2(0, 1);
    Vector2 across(-along.y, along.x);
    Vector2 from = Vector2(p) - across * 0.6f, to = Vector2(p) + across * 0.6f;
    e["swipe"] = {{"from", {from.x, from.y}}, {"to", {to.x, to.y}}, {"duration", 0.1}};
    return e;
  }
  const std::string& name = tg.taps[size_t(a.target)];
  GameObject* o = nullptr;
  if (name == "egg") {
    if (EggNew* egg = EggNew::instence.get()) o = &egg->gameObject();
  } else {
    for (GameObject* t : Touchables())
      if (t->Path() == name) o = t;
  }
  if (!o) return std::nullopt;
  Vector3 p = o->transform().position();
  e["tap"] = {p.x, p.y};
  return e;
}

Outcome Play(int level, const std::vector<Action>& acts, const Targets& tg, double tail) {
  Outcome out;
  test::Game g(Options());
  StartLevel(level);
  std::vector<std::unique_ptr<InputScriptPlayer>> players;
  size_t next = 0;
  double endAt = (acts.empty() ? 0 : acts.back().t) + tail;
  auto& eng = Engine::Get();
  while (Time::timeAsDouble < endAt) {
    double nextTime = Time::timeAsDouble + 1.0 / 60.0;
    while (next < acts.size() && acts[next].t <= nextTime + 1e-9) {
      if (auto e = Concretise(acts[next], tg)) {
        out.events.push_back(*e);
        std::vector<ScriptEvent> one;
        std::string err;
        ParseInputScript(json{{"events", json::array({*e})}}.dump(), one, err);
        players.push_back(std::make_unique<InputScriptPlayer>(one));
      }
      ++next;
    }
    for (auto& p : players) p->BeforeFrame(nextTime);
    eng.RunFrame(1.f / 60.f);
    if (progress::Level(level).Get() == progress::kWin) {
      out.won = true;
      break;
    }
    if (EggNew* egg = EggNew::instence.get(); egg && egg->isFailed) break;
  }
  out.stars = progress::SingleLevelStar(level).Get();
  out.seconds = Time::timeAsDouble;
  return out;
}

// Replays a recorded script exactly as the game's input option would.
Outcome Replay(int level, const json& events, double seconds) {
  Outcome out;
  test::Game g(Options());
  StartLevel(level);
  std::vector<ScriptEvent> ev;
  std::string err;
  ParseInputScript(json{{"events", events}}.dump(), ev, err);
  InputScriptPlayer player(ev);
  while (Time::timeAsDouble < seconds) {
    player.BeforeFrame(Time::timeAsDouble + 1.0 / 60.0);
    Engine::Get().RunFrame(1.f / 60.f);
    if (progress::Level(level).Get() == progress::kWin) out.won = true;
  }
  out.stars = progress::SingleLevelStar(level).Get();
  return out;
}

Targets Discover(int level) {
  Targets tg;
  test::Game g(Options());
  StartLevel(level);
  g.Frames(3);
  tg.ropes = int(Ropes().size());
  if (EggNew::instence) tg.taps.push_back("egg");
  for (GameObject* o : Touchables()) tg.taps.push_back(o->Path());
  return tg;
}

// Every plan of up to `depth` actions on the time grid, fewer actions first.
std::vector<std::vector<Action>> Plans(const Targets& tg, int depth, const std::vector<double>& times) {
  std::vector<Action> singles;
  for (double t : times) {
    for (int r = 0; r < tg.ropes; ++r) singles.push_back({t, Action::Cut, r});
    for (int k = 0; k < int(tg.taps.size()); ++k) singles.push_back({t, Action::Tap, k});
  }
  std::vector<std::vector<Action>> plans{{}}, frontier{{}};
  for (int d = 1; d <= depth; ++d) {
    std::vector<std::vector<Action>> grown;
    for (auto& p : frontier)
      for (auto& a : singles) {
        if (!p.empty() && a.t < p.back().t + 0.2) continue;
        bool again = false;
        for (auto& q : p) again |= q.kind == Action::Cut && a.kind == Action::Cut && q.target == a.target;
        if (again) continue;  // a rope is cut once
        auto n = p;
        n.push_back(a);
        grown.push_back(n);
      }
    plans.insert(plans.end(), grown.begin(), grown.end());
    frontier = std::move(grown);
  }
  return plans;
}

struct Found {
  std::optional<Outcome> win, threeStar;
  size_t tried = 0;
};

bool Better(const Outcome& a, const Outcome& b) {
  if (a.events.size() != b.events.size()) return a.events.size() < b.events.size();
  return a.seconds < b.seconds;
}

// Evaluates every `stride`-th plan from `first` and writes the best results
// as JSON to `fd`. Plans come shortest first, so each worker meets its
// shortest candidates first and stops once longer plans cannot do better.
void Worker(int level, const Targets& tg, const std::vector<std::vector<Action>>& plans, size_t first, size_t stride,
            double deadline, int fd) {
  Found f;
  for (size_t i = first; i < plans.size(); i += stride) {
    if (f.win && f.threeStar && plans[i].size() > f.threeStar->events.size()) break;
    if (double(std::chrono::steady_clock::now().time_since_epoch().count()) / 1e9 > deadline) break;
    Outcome o = Play(level, plans[i], tg, 8.0);
    ++f.tried;
    if (!o.won) continue;
    if (!f.win || Better(o, *f.win)) f.win = o;
    if (o.stars >= 3 && (!f.threeStar || Better(o, *f.threeStar))) f.threeStar = o;
  }
  json j;
  j["tried"] = f.tried;
  auto put = [](const std::optional<Outcome>& o) {
    return o ? json{{"stars", o->stars}, {"seconds", o->seconds}, {"events", o->events}} : json();
  };
  j["win"] = put(f.win);
  j["threeStar"] = put(f.threeStar);
  std::string s = j.dump();
  size_t off = 0;
  while (off < s.size()) {
    ssize_t w = write(fd, s.data() + off, s.size() - off);
    if (w <= 0) break;
    off += size_t(w);
  }
}

void WriteReplay(const std::string& file, int level, const json& r) {
  json out;
  out["level"] = level;
  out["stars"] = r["stars"];
  out["seconds"] = std::ceil(r["seconds"].get<double>() + 1.0);
  out["events"] = r["events"];
  std::ofstream(file) << out.dump(1) << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  int level = 0, depth = 2, jobs = 4;
  double budget = 600;
  std::string outDir = NEST_TEST_DIR "/replays";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto val = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--level") level = std::atoi(val().c_str());
    else if (a == "--depth") depth = std::atoi(val().c_str());
    else if (a == "--jobs") jobs = std::max(1, std::atoi(val().c_str()));
    else if (a == "--budget") budget = std::atof(val().c_str());
    else if (a == "--out") outDir = val();
    else if (a == "--assets") g_assets = val();
    else {
      std::fprintf(stderr, "usage: nestling_solver --level N [--depth D] [--jobs J] [--budget SECONDS] [--out DIR] [--assets DIR]\n");
      return 2;
    }
  }
  if (level < 1) {
    std::fprintf(stderr, "nestling_solver: --level N is required\n");
    return 2;
  }
  Debug::SetEcho(false);
  auto start = std::chrono::steady_clock::now();
  Targets tg = Discover(level);
  std::vector<double> times;
  for (double t = 0.5; t <= 6.01; t += 0.25) times.push_back(t);
  auto plans = Plans(tg, depth, times);
  std::printf("level %d: %d ropes, %zu tap targets, %zu plans, %d jobs\n", level, tg.ropes, tg.taps.size(),
              plans.size(), jobs);
  std::fflush(stdout);

  double deadline = double(std::chrono::steady_clock::now().time_since_epoch().count()) / 1e9 + budget;
  std::vector<int> fds;
  std::vector<pid_t> pids;
  for (int j = 0; j < jobs && size_t(j) < plans.size(); ++j) {
    int p[2];
    if (pipe(p) != 0) return 1;
    pid_t pid = fork();
    if (pid == 0) {
      close(p[0]);
      Worker(level, tg, plans, size_t(j), size_t(jobs), deadline, p[1]);
      close(p[1]);
      _exit(0);
    }
    close(p[1]);
    fds.push_back(p[0]);
    pids.push_back(pid);
  }
  json best, best3;
  size_t tried = 0;
  auto better = [](const json& a, const json& b) {
    if (b.is_null()) return true;
    if (a["events"].size() != b["events"].size()) return a["events"].size() < b["events"].size();
    return a["seconds"].get<double>() < b["seconds"].get<double>();
  };
  for (size_t k = 0; k < fds.size(); ++k) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[k], buf, sizeof buf)) > 0) s.append(buf, size_t(n));
    close(fds[k]);
    waitpid(pids[k], nullptr, 0);
    if (s.empty()) continue;
    json j = json::parse(s, nullptr, false);
    if (j.is_discarded()) continue;
    tried += j["tried"].get<size_t>();
    if (!j["win"].is_null() && better(j["win"], best)) best = j["win"];
    if (!j["threeStar"].is_null() && better(j["threeStar"], best3)) best3 = j["threeStar"];
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("level %d: %zu attempts in %.1f s\n", level, tried, secs);
  if (best.is_null()) {
    std::printf("level %d: no win found\n", level);
    return 1;
  }
  // A replay only counts if it wins again from scratch, as the game replays it.
  auto check = [&](const json& r, const std::string& file) {
    Outcome o = Replay(level, r["events"], std::ceil(r["seconds"].get<double>() + 1.0));
    if (!o.won) {
      std::printf("level %d: %s did not win on replay\n", level, file.c_str());
      return false;
    }
    WriteReplay(file, level, r);
    std::printf("level %d: wrote %s (%zu inputs, %d stars)\n", level, file.c_str(), r["events"].size(), o.stars);
    return true;
  };
  bool ok = check(best, outDir + "/level-" + std::to_string(level) + ".json");
  if (!best3.is_null())
    check(best3, outDir + "/level-" + std::to_string(level) + "-3star.json");
  else
    std::printf("level %d: no three-star win found\n", level);
  return ok ? 0 : 1;
}
