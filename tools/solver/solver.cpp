// Finds inputs that win a level, headless: which rope to cut and when, taps
// on the egg and on the things that react to touch (wind blowers, rotating
// wood), and the bubble tool (armed, then a tap on the egg). Writes the
// shortest winning replay and, where it finds one, a three-star replay, in
// the game's --input format. Run it again whenever
// physics or a level changes:
//   build/nestling_solver --level 7 [--out tests/replays] [--budget 600] [--jobs 8]
// For design work, --try plays one plan and prints the egg's path:
//   build/nestling_solver --level 7 --try "cut 0 1.0; tap egg 2.5"
// (actions "cut ROPE T", "tap TARGET T" with TARGET "egg" or a tap target's
// number as listed at the start, "bubble T": the bubble tool, then the egg,
// "hold CHAIN T": a finger held on the middle link of a fixed chain of
// a classic level, and "drag D T": a tack pressed with the secondary button,
// carried to drag target D as listed at the start, held there, let go;
// "line L T": on a level that draws lines, stroke L as listed at the start,
// drawn and held; "line X1 Y1 X2 Y2 T H": a stroke from (X1, Y1) to
// (X2, Y2) at T, held there H s).
// The bubble tool is free on the guided first level only; elsewhere it takes
// one from the stock, so it is searched only with --bubbles N, and replays
// that use it carry the stock they need ("prefs").
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/option_table.h"
#include "app/runner.h"
#include "app/strict_number.h"
#include "egg/egg.h"
#include "egg/egg_new.h"
#include "egg/type_const.h"
#include "level/canva_control.h"
#include "level/level_rope.h"
#include "level/progress.h"
#include "platform/ad_sdk.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/prefs.h"
#include "platform/render.h"
#include "platform/scene.h"
#include "platform/time.h"
#include "rope/create_rope.h"
#include "rope/line_manager.h"
#include "support/harness.h"

using namespace nest;
using nlohmann::json;

namespace {

struct Action {
  double t;
  enum Kind { Cut, Tap, Bubble, Hold, Drag, Line } kind;
  int target;  // rope index, tap target index, chain index, drag target index or stroke index
};

struct Outcome {
  bool won = false;
  int stars = 0;
  double seconds = 0;  // simulated time at the end of the attempt
  json events = json::array();
  json plan = json::array();  // the actions that made the events (none after the win)
};

const char* KindName(Action::Kind k) {
  return k == Action::Cut    ? "cut"
         : k == Action::Tap  ? "tap"
         : k == Action::Hold ? "hold"
         : k == Action::Drag ? "drag"
         : k == Action::Line ? "line"
                             : "bubble";
}

json PlanJson(const std::vector<Action>& acts) {
  json j = json::array();
  for (auto& a : acts) j.push_back({a.t, KindName(a.kind), a.target});
  return j;
}

std::vector<Action> PlanOf(const json& j) {
  std::vector<Action> out;
  for (auto& a : j)
    out.push_back({a[0].get<double>(),
                   a[1] == "cut"    ? Action::Cut
                   : a[1] == "tap"  ? Action::Tap
                   : a[1] == "hold" ? Action::Hold
                   : a[1] == "drag" ? Action::Drag
                   : a[1] == "line" ? Action::Line
                                    : Action::Bubble,
                   a[2].get<int>()});
  return out;
}

// What the player can act on, in a stable order.
std::string g_assets;  // empty: the game's own

// Bubbles in the stock at the start of every attempt (0: the tool only where it is free).
int g_bubbles = 0;

// The level scene's bubble tool button, and how long after pressing it the egg is tapped.
const std::string kBubbleTool = "/WinUI/Expand/GameButton/BubbleTool";
constexpr double kBubbleTapAfter = 0.15;

// How long a finger stays on a chain link: the cut comes in the first frame
// it is held, a few more frames stand for a real finger.
constexpr double kHoldFor = 0.1;

// A drag: the tack is carried to its target in kDragMove s (a move every
// kDragMoveEvery s), held there kDragHold s so the spring brings it close,
// then let go. Nothing else is pressed meanwhile: the pointer is shared.
constexpr double kDragMove = 0.6, kDragMoveEvery = 0.05, kDragHold = 0.4;
constexpr double kDragFor = kDragMove + kDragHold;
// Where each tack may be carried, from where it starts: to either side and a
// little lower (a re-hung egg usually wants to go down to its nest). Targets
// off the stage are left out.
constexpr float kDragOffsets[][2] = {{-1.6f, 0},     {-0.8f, 0},     {0.8f, 0},     {1.6f, 0},
                                     {-1.6f, -0.8f}, {-0.8f, -0.8f}, {0.8f, -0.8f}, {1.6f, -0.8f}};
// Drags are searched only every this many steps of the time grid: the moment
// a tack is picked up matters less than where it goes, and a finer grid
// would multiply the plans.
constexpr int kDragGridEvery = 4;

// A drawn line: pressed at its start, drawn to its end in kStrokeDraw s (a
// move every kStrokeMoveEvery s), held there, released. A stroke across
// ropes is let go at once; a trap, drawn where a swinging rope will sweep
// into it, is held kTrapHold s. Nothing else is pressed meanwhile.
constexpr double kStrokeDraw = 0.15, kStrokeMoveEvery = 0.05, kStrokeHold = 0.1, kTrapHold = 3.0;
// Traps lie along a rope's swing, from its hook: at these angles either
// side of where the rope hangs, from 0.4 to 0.85 of its length out.
constexpr float kTrapAngles[] = {25, 50, 75};
constexpr float kTrapFrom = 0.4f, kTrapTo = 0.85f;

// Plan times and the time grid are simulated seconds of one attempt.
constexpr double kMaxPlanTime = 600;

// Prints the egg's path every this many seconds while a plan plays (0: silent).
double g_trace = 0;

// Set in a copy forked from a worker's parked level (see PlayForked): the
// level is loaded and advanced already, and Play carries on from there.
bool g_resumeHere = false;
// Ends the parked level of this process, if any, before an engine of its own.
void DropTrunk();

struct Targets {
  std::vector<std::string> ropes;   // object paths
  std::vector<std::string> taps;    // "egg", or an object path
  bool bubbleTool = false;          // the bubble tool can be used
  std::vector<std::string> chains;  // fixed chains of a classic level: their hooks' paths
  std::vector<std::string> tacks;   // objects tagged "tack" a Drag can carry
  struct DragTarget {
    int tack;
    Vector2 to;
  };
  std::vector<DragTarget> drags;  // where each tack may be carried
  bool lines = false;             // the level draws lines (a LineManager) instead of cutting
  // Strokes across one rope or two follow the ropes where they are when
  // drawn; a trap (or a stroke given by hand) stays where it was set.
  struct Stroke {
    enum Kind { Across, Through, Fixed } kind = Fixed;
    int ropeA = -1, ropeB = -1;
    Vector2 from{0}, to{0};
    double hold = kStrokeHold;
    std::string label;
  };
  std::vector<Stroke> strokes;
};

// The level's egg, of either kind.
GameObject* EggObject() {
  if (EggNew* e = EggNew::instence.get()) return &e->gameObject();
  if (Egg* e = Egg::instence.get()) return &e->gameObject();
  return nullptr;
}
int EggStars() {
  if (EggNew* e = EggNew::instence.get()) return e->starNum;
  if (Egg* e = Egg::instence.get()) return e->starNum;
  return 0;
}
bool EggFailed() {
  if (EggNew* e = EggNew::instence.get()) return e->isFailed;
  if (Egg* e = Egg::instence.get()) return e->isFailed;
  return false;
}

// Hooks (and nails) whose fixed chain is there: first child their own, then the links.
std::vector<CreateRope*> Chains() {
  std::vector<CreateRope*> out;
  for (Scene* s : SceneManager::LoadedScenes())
    for (auto& r : s->roots())
      for (auto* c : r->GetComponentsInChildren<CreateRope>(true)) out.push_back(c);
  return out;
}

// Objects the level's Drag can carry (a "tack" with a collider), in file order.
std::vector<GameObject*> Tacks() {
  std::vector<GameObject*> out;
  for (Scene* s : SceneManager::LoadedScenes())
    for (auto& r : s->roots())
      for (auto* t : r->GetComponentsInChildren<Transform>())
        if (t->gameObject().CompareTag("tack") && t->GetComponent<Collider2D>()) out.push_back(&t->gameObject());
  return out;
}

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

// Rope targets "@nail:PATH" stand for the rope the nail at PATH ties.
const std::string kNailRope = "@nail:";

bool IsNailRope(const std::string& target) { return target.rfind(kNailRope, 0) == 0; }

std::vector<GameObject*> Nails() {
  std::vector<GameObject*> out;
  for (Scene* s : SceneManager::LoadedScenes())
    for (auto& r : s->roots())
      for (auto* t : r->GetComponentsInChildren<TypeConst>())
        if (t->obstacleType == ObstacleType::Nail) out.push_back(&t->gameObject());
  return out;
}

// Nails tie their ropes in holders of this name under the level; a rope
// belongs to the nail its first link hangs from.
Transform* NailRope(const std::string& nailPath) {
  GameObject* nail = nullptr;
  for (GameObject* n : Nails())
    if (n->Path() == nailPath) nail = n;
  if (!nail) return nullptr;
  Vector3 at = nail->transform().position();
  for (Scene* s : SceneManager::LoadedScenes())
    for (auto& r : s->roots())
      for (auto* t : r->GetComponentsInChildren<Transform>())
        if (t->gameObject().name == "Chains Holder" && t->childCount() >= 3 &&
            glm::length(Vector2(t->GetChild(0).position() - at)) < 0.4f)
          return t;
  return nullptr;
}

// The holder of rope `r` (its links), or none once it is gone.
Transform* RopeHolder(const Targets& tg, int r) {
  const std::string& target = tg.ropes[size_t(r)];
  if (IsNailRope(target)) return NailRope(target.substr(kNailRope.size()));
  for (LevelRope* lr : Ropes())
    if (lr->gameObject().Path() == target) return &lr->transform();
  return nullptr;
}

// The middle link of a rope still whole enough to cut.
std::optional<Vector2> RopeMiddle(Transform* holder) {
  if (!holder || holder->childCount() < 3) return std::nullopt;
  return Vector2(holder->GetChild(holder->childCount() / 2).position());
}

bool LineLevel() {
  for (Scene* s : SceneManager::LoadedScenes())
    for (auto& r : s->roots())
      if (r->GetComponentInChildren<LineManager>(true)) return true;
  return false;
}

// How long an action keeps the pointer down: nothing else is pressed meanwhile.
double Busy(const Action& a, const Targets& tg) {
  if (a.kind == Action::Drag) return kDragFor;
  if (a.kind == Action::Line) return kStrokeDraw + tg.strokes[size_t(a.target)].hold;
  return 0;
}

// As `--level N` starts it: only "nowLevel" set, counters of the run fresh.
void StartLevel(int level) {
  EggNew::failedTimes = 0;
  CanvaControl::failedTimes = 0;
  CanvaControl::isAd = false;
  PlayerPrefs::SetInt("nowLevel", level);
  if (g_bubbles > 0) progress::BubbleNum.Set(g_bubbles);
  SceneManager::LoadScene("Rope");
}

// The concrete inputs for an action at this moment; none when its target is gone.
std::vector<json> Concretise(const Action& a, const Targets& tg) {
  json e;
  e["t"] = a.t;
  if (a.kind == Action::Bubble) {
    EggNew* egg = EggNew::instence.get();
    if (!egg) return {};
    Vector3 p = egg->transform().position();
    // The egg is tapped where it is at the press: it moves little in that time.
    return {json{{"t", a.t}, {"click", kBubbleTool}}, json{{"t", a.t + kBubbleTapAfter}, {"tap", {p.x, p.y}}}};
  }
  if (a.kind == Action::Hold) {
    Transform* holder = nullptr;
    for (CreateRope* c : Chains())
      if (c->gameObject().Path() == tg.chains[size_t(a.target)]) holder = &c->transform();
    if (!holder || holder->childCount() < 2) return {};  // not grown yet, or gone
    int links = holder->childCount() - 1;
    Vector3 p = holder->GetChild(1 + links / 2).position();
    return {json{{"t", a.t}, {"down", {p.x, p.y}}}, json{{"t", a.t + kHoldFor}, {"up", {p.x, p.y}}}};
  }
  if (a.kind == Action::Drag) {
    const Targets::DragTarget& d = tg.drags[size_t(a.target)];
    GameObject* tack = nullptr;
    for (GameObject* o : Tacks())
      if (o->Path() == tg.tacks[size_t(d.tack)]) tack = o;
    if (!tack) return {};
    Vector2 from(tack->transform().position());
    std::vector<json> evs{json{{"t", a.t}, {"down", {from.x, from.y}}, {"button", 1}}};
    int moves = int(std::lround(kDragMove / kDragMoveEvery));
    for (int k = 1; k <= moves; ++k) {
      Vector2 p = from + (d.to - from) * (float(k) / float(moves));
      evs.push_back(json{{"t", a.t + k * kDragMoveEvery}, {"move", {p.x, p.y}}, {"button", 1}});
    }
    evs.push_back(json{{"t", a.t + kDragFor}, {"up", {d.to.x, d.to.y}}, {"button", 1}});
    return evs;
  }
  if (a.kind == Action::Line) {
    const Targets::Stroke& st = tg.strokes[size_t(a.target)];
    Vector2 from = st.from, to = st.to;
    if (st.kind != Targets::Stroke::Fixed) {
      Transform* ha = RopeHolder(tg, st.ropeA);
      auto ma = RopeMiddle(ha);
      if (!ma) return {};  // wiped already
      if (st.kind == Targets::Stroke::Across) {
        Vector3 d = ha->GetChild(ha->childCount() - 1).position() - ha->GetChild(0).position();
        Vector2 along = glm::length(d) > 1e-4f ? glm::normalize(Vector2(d)) : Vector2(0, 1);
        Vector2 across(-along.y, along.x);
        from = *ma - across * 0.6f;
        to = *ma + across * 0.6f;
      } else {
        auto mb = RopeMiddle(RopeHolder(tg, st.ropeB));
        if (!mb || glm::length(*mb - *ma) < 1e-3f) return {};
        // Through both middles, a little past each.
        Vector2 dir = glm::normalize(*mb - *ma);
        from = *ma - dir * 0.5f;
        to = *mb + dir * 0.5f;
      }
    }
    std::vector<json> evs{json{{"t", a.t}, {"down", {from.x, from.y}}}};
    int moves = int(std::lround(kStrokeDraw / kStrokeMoveEvery));
    for (int k = 1; k <= moves; ++k) {
      Vector2 p = from + (to - from) * (float(k) / float(moves));
      evs.push_back(json{{"t", a.t + k * kStrokeMoveEvery}, {"move", {p.x, p.y}}});
    }
    evs.push_back(json{{"t", a.t + kStrokeDraw + st.hold}, {"up", {to.x, to.y}}});
    return evs;
  }
  if (a.kind == Action::Cut) {
    // A cut rope is removed a moment later, so ropes are found by name.
    Transform* found = RopeHolder(tg, a.target);
    if (!found) return {};
    Transform& holder = *found;
    int n = holder.childCount();
    if (n < 3) return {};  // already cut
    Vector3 p = holder.GetChild(n / 2).position();
    Vector3 d = holder.GetChild(n - 1).position() - holder.GetChild(0).position();
    Vector2 along = glm::length(d) > 1e-4f ? glm::normalize(Vector2(d)) : Vector2(0, 1);
    Vector2 across(-along.y, along.x);
    Vector2 from = Vector2(p) - across * 0.6f, to = Vector2(p) + across * 0.6f;
    e["swipe"] = {{"from", {from.x, from.y}}, {"to", {to.x, to.y}}, {"duration", 0.1}};
    return {e};
  }
  const std::string& name = tg.taps[size_t(a.target)];
  GameObject* o = nullptr;
  if (name == "egg") {
    if (EggNew* egg = EggNew::instence.get()) o = &egg->gameObject();
  } else {
    for (GameObject* t : Touchables())
      if (t->Path() == name) o = t;
  }
  if (!o) return {};
  Vector3 p = o->transform().position();
  e["tap"] = {p.x, p.y};
  return {e};
}

Outcome Play(int level, const std::vector<Action>& acts, const Targets& tg, double tail) {
  Outcome out;
  std::optional<test::Game> g;
  if (!g_resumeHere) {
    DropTrunk();
    g.emplace(Options());
    StartLevel(level);
  }
  std::vector<std::unique_ptr<InputScriptPlayer>> players;
  size_t next = 0;
  double endAt = (acts.empty() ? 0 : acts.back().t) + tail;
  auto& eng = Engine::Get();
  while (Time::timeAsDouble < endAt) {
    double nextTime = Time::timeAsDouble + 1.0 / 60.0;
    while (next < acts.size() && acts[next].t <= nextTime + 1e-9) {
      auto evs = Concretise(acts[next], tg);
      if (!evs.empty()) {
        for (auto& e : evs) out.events.push_back(e);
        out.plan.push_back(PlanJson({acts[next]})[0]);
        std::vector<ScriptEvent> one;
        std::string err;
        ParseInputScript(json{{"events", evs}}.dump(), one, err);
        players.push_back(std::make_unique<InputScriptPlayer>(one));
      }
      ++next;
    }
    for (auto& p : players) p->BeforeFrame(nextTime);
    int starsBefore = EggStars();
    eng.RunFrame(1.f / 60.f);
    if (g_trace > 0) {
      GameObject* egg = EggObject();
      int frame = int(std::lround(Time::timeAsDouble * 60));
      bool star = egg && EggStars() != starsBefore;
      if (egg && (star || frame % std::max(1, int(std::lround(g_trace * 60))) == 0)) {
        Vector3 p = egg->transform().position();
        std::printf("t=%5.2f egg (%5.2f, %5.2f) stars %d%s%s\n", Time::timeAsDouble, p.x, p.y, EggStars(),
                    star ? "  <- star" : "", egg->activeSelf() ? "" : "  (broken)");
      }
    }
    if (progress::Level(level).Get() == progress::kWin) {
      out.won = true;
      break;
    }
    if (EggFailed()) break;
  }
  out.stars = progress::SingleLevelStar(level).Get();
  out.seconds = Time::timeAsDouble;
  return out;
}

// Replays a recorded script exactly as the game's input option would.
Outcome Replay(int level, const json& events, double seconds) {
  Outcome out;
  DropTrunk();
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
  for (LevelRope* r : Ropes()) tg.ropes.push_back(r->gameObject().Path());
  // A nail of a classic level grows a fixed chain (held, not swiped).
  for (GameObject* n : Nails())
    if (!n->GetComponent<CreateRope>()) tg.ropes.push_back(kNailRope + n->Path());
  if (EggNew::instence) tg.taps.push_back("egg");
  for (GameObject* o : Touchables()) tg.taps.push_back(o->Path());
  for (CreateRope* c : Chains()) tg.chains.push_back(c->gameObject().Path());
  for (GameObject* t : Tacks()) {
    Vector2 at(t->transform().position());
    for (auto& off : kDragOffsets) {
      Vector2 to = at + Vector2(off[0], off[1]);
      if (std::abs(to.x) <= 2.4f && std::abs(to.y) <= 3.8f) tg.drags.push_back({int(tg.tacks.size()), to});
    }
    tg.tacks.push_back(t->Path());
  }
  tg.lines = LineLevel();
  if (tg.lines) {
    using Stroke = Targets::Stroke;
    int n = int(tg.ropes.size());
    for (int r = 0; r < n; ++r)
      tg.strokes.push_back({Stroke::Across, r, -1, {}, {}, kStrokeHold, "across rope " + std::to_string(r)});
    for (int r = 0; r < n; ++r)
      for (int q = r + 1; q < n; ++q)
        tg.strokes.push_back({Stroke::Through,
                              r,
                              q,
                              {},
                              {},
                              kStrokeHold,
                              "through ropes " + std::to_string(r) + " and " + std::to_string(q)});
    // Every link now: a trap that touches one would wipe its rope at once.
    std::vector<Vector2> links;
    for (int r = 0; r < n; ++r)
      if (Transform* h = RopeHolder(tg, r))
        for (int k = 0; k < h->childCount(); ++k) links.push_back(Vector2(h->GetChild(k).position()));
    auto clear = [&](Vector2 a, Vector2 b) {
      for (Vector2 p : links) {
        float f = std::clamp(glm::dot(p - a, b - a) / std::max(glm::dot(b - a, b - a), 1e-6f), 0.f, 1.f);
        if (glm::length(a + (b - a) * f - p) < 0.2f) return false;
      }
      return true;
    };
    for (int r = 0; r < n; ++r) {
      Transform* h = RopeHolder(tg, r);
      if (!h || h->childCount() < 3) continue;
      Vector2 hook(h->GetChild(0).position()), end(h->GetChild(h->childCount() - 1).position());
      float len = glm::length(end - hook);
      if (len < 0.3f) continue;
      float hang = std::atan2(end.y - hook.y, end.x - hook.x);
      for (float deg : kTrapAngles)
        for (int side : {-1, 1}) {
          float ang = hang + float(side) * glm::radians(deg);
          Vector2 u(std::cos(ang), std::sin(ang));
          Vector2 a = hook + u * (kTrapFrom * len), b = hook + u * (kTrapTo * len);
          if (std::abs(a.x) > 2.45f || std::abs(b.x) > 2.45f || std::abs(a.y) > 3.8f || std::abs(b.y) > 3.8f ||
              !clear(a, b))
            continue;
          char label[96];
          std::snprintf(label, sizeof label, "trap for rope %d, %+.0f deg", r, double(side) * deg);
          tg.strokes.push_back({Stroke::Fixed, r, -1, a, b, kTrapHold, label});
        }
    }
  }
  bool free = CanvaControl::instence && CanvaControl::instence->isGuide;
  tg.bubbleTool =
      EggNew::instence && (free || g_bubbles > 0) && SceneManager::GetActiveScene().FindPath(kBubbleTool.substr(1));
  return tg;
}

// Every plan of up to `depth` actions on the time grid, fewer actions first.
std::vector<std::vector<Action>> Plans(const Targets& tg, int depth, const std::vector<double>& times) {
  std::vector<Action> singles;
  for (double t : times) {
    // A level that draws lines has no cutter: its swipes are lines.
    if (!tg.lines)
      for (int r = 0; r < int(tg.ropes.size()); ++r) singles.push_back({t, Action::Cut, r});
    for (int k = 0; k < int(tg.taps.size()); ++k) singles.push_back({t, Action::Tap, k});
    if (tg.bubbleTool) singles.push_back({t, Action::Bubble, 0});
    for (int c = 0; c < int(tg.chains.size()); ++c) singles.push_back({t, Action::Hold, c});
    bool coarse =
        int(std::lround((t - times.front()) / (times.size() > 1 ? times[1] - times[0] : 1))) % kDragGridEvery == 0;
    if (coarse)
      for (int d = 0; d < int(tg.drags.size()); ++d) singles.push_back({t, Action::Drag, d});
    // A trap waits for its rope, so the moment it is set matters little.
    for (int l = 0; l < int(tg.strokes.size()); ++l)
      if (tg.strokes[size_t(l)].kind != Targets::Stroke::Fixed || coarse) singles.push_back({t, Action::Line, l});
  }
  std::vector<std::vector<Action>> plans{{}}, frontier{{}};
  for (int d = 1; d <= depth; ++d) {
    std::vector<std::vector<Action>> grown;
    for (auto& p : frontier)
      for (auto& a : singles) {
        // A drag or a line holds the pointer until its release.
        if (!p.empty() && a.t < p.back().t + Busy(p.back(), tg) + 0.2) continue;
        bool again = false;
        for (auto& q : p)
          again |= (q.kind == a.kind && (a.kind == Action::Cut || a.kind == Action::Hold) && q.target == a.target) ||
                   (q.kind == Action::Bubble && a.kind == Action::Bubble) ||
                   (q.kind == Action::Drag && a.kind == Action::Drag &&
                    tg.drags[size_t(q.target)].tack == tg.drags[size_t(a.target)].tack) ||
                   (q.kind == Action::Line && a.kind == Action::Line && q.target == a.target);
        // A rope is cut once; the tool works once per attempt; a tack is
        // carried once; a stroke is drawn once.
        if (again) continue;
        auto n = p;
        n.push_back(a);
        grown.push_back(n);
      }
    plans.insert(plans.end(), grown.begin(), grown.end());
    frontier = std::move(grown);
  }
  return plans;
}

// ---------------------------------------------------------------- workers

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Counters the parent and its forked workers share (anonymous MAP_SHARED
// memory): the queue's next task and whatever the tasks tell each other.
// Unmapped by the parent once the workers are gone.
using AtomicSize = std::atomic<size_t>;
static_assert(AtomicSize::is_always_lock_free && std::is_trivially_destructible_v<AtomicSize>);

class SharedCounters {
 public:
  SharedCounters(size_t n, size_t init) : n_(std::max<size_t>(n, 1)) {
    void* p = mmap(nullptr, n_ * sizeof(AtomicSize), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    data_ = static_cast<AtomicSize*>(p);
    for (size_t k = 0; k < n_; ++k) new (data_ + k) AtomicSize(init);
  }
  ~SharedCounters() {
    if (data_) munmap(data_, n_ * sizeof(AtomicSize));
  }
  SharedCounters(const SharedCounters&) = delete;
  SharedCounters& operator=(const SharedCounters&) = delete;
  explicit operator bool() const { return data_ != nullptr; }
  AtomicSize& operator[](size_t k) { return data_[k]; }

 private:
  size_t n_;
  AtomicSize* data_ = nullptr;
};

bool WriteAll(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t w = write(fd, s.data() + off, s.size() - off);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    off += size_t(w);
  }
  return true;
}

// Runs task(0) .. task(count - 1) in up to `jobs` forked workers (one engine
// per process). Each worker takes the next index from the shared counter as
// it becomes free, so a slow task leaves no worker idle; it keeps its results
// and hands them over when the queue is empty. results[i] is task(i)'s
// answer (null where the task answered null). False, with a message, when a
// worker could not be started or did not hand over its results.
bool RunPool(int jobs, size_t count, const std::function<json(size_t)>& task, std::vector<json>& results) {
  results.assign(count, json());
  if (count == 0) return true;
  SharedCounters next(1, 0);
  if (!next) {
    std::fprintf(stderr, "nestling_solver: no shared memory for the workers: %s\n", std::strerror(errno));
    return false;
  }
  std::fflush(stdout);  // or the workers would print it again
  std::fflush(stderr);
  std::vector<int> fds;
  std::vector<pid_t> pids;
  bool ok = true;
  for (size_t j = 0; j < size_t(jobs) && j < count; ++j) {
    int p[2];
    if (pipe(p) != 0) {
      std::fprintf(stderr, "nestling_solver: cannot start a worker: %s\n", std::strerror(errno));
      ok = false;
      break;
    }
    pid_t pid = fork();
    if (pid < 0) {
      std::fprintf(stderr, "nestling_solver: cannot start a worker: %s\n", std::strerror(errno));
      close(p[0]);
      close(p[1]);
      ok = false;
      break;
    }
    if (pid == 0) {
      close(p[0]);
      json done = json::array();
      for (size_t i; (i = next[0].fetch_add(1)) < count;) {
        json r = task(i);
        if (!r.is_null()) done.push_back({i, std::move(r)});
      }
      bool sent = WriteAll(p[1], done.dump());
      close(p[1]);
      _exit(sent ? 0 : 1);
    }
    close(p[1]);
    fds.push_back(p[0]);
    pids.push_back(pid);
  }
  // Without workers nothing takes the queue's tasks: stop any that started.
  if (!ok) next[0].store(count);
  for (size_t k = 0; k < fds.size(); ++k) {
    std::string s;
    char buf[65536];
    ssize_t n;
    while ((n = read(fds[k], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
      if (n > 0) s.append(buf, size_t(n));
    close(fds[k]);
    int status = 0;
    while (waitpid(pids[k], &status, 0) < 0 && errno == EINTR) {
    }
    json j = json::parse(s, nullptr, false);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !j.is_array()) {
      // Its tasks are lost: a search without them would count wrong.
      std::fprintf(stderr, "nestling_solver: a worker stopped without its results (%s %d)\n",
                   WIFSIGNALED(status) ? "signal" : "status",
                   WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status));
      ok = false;
      continue;
    }
    for (auto& d : j) results[d[0].get<size_t>()] = std::move(d[1]);
  }
  return ok;
}

// ---------------------------------------------------------------- parked attempts

// Every attempt starts from the freshly loaded level and plays it without
// input until its first action. A worker keeps that run (the trunk) loaded,
// advances it to the frame of each attempt's first action, and plays the
// attempt in a forked copy of itself: the copy's memory is the trunk's, so
// the attempt plays as it would from scratch (the trunk keeps its store in
// memory and draws no frames, neither of which the game can tell), while
// the level is loaded once per worker and run of first-action times
// instead of once per attempt, and the frames before the first action are
// shared. Plans come in first-action order within each number of actions,
// so the trunk rarely has to start again.
struct Trunk {
  bool live = false;  // this process's engine runs the trunk
  int level = 0;
  double servedUpTo = -1;  // the latest first action it was advanced for
  bool ended = false;      // won or lost on its own before that action
  Outcome end;             // what every later attempt then plays
};
Trunk g_trunk;
bool g_noFork = false;  // forking is off in this process (threads, or a failure)

void DropTrunk() {
  if (!g_trunk.live) return;
  Engine::Get().Shutdown();
  g_trunk = {};
}

// Only the calling thread lives on in a forked copy: with any other thread
// running, the copy could not play as the original would.
bool SingleThreaded() {
  std::error_code ec;
  auto it = std::filesystem::directory_iterator("/proc/self/task", ec);
  if (ec) return false;
  int n = 0;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    ++n;
  }
  return n == 1;
}

// As test::Game starts an attempt, except that the store is kept in memory,
// so what a forked attempt writes stays in its own copy, and that frames are
// not drawn (the interface is laid out as ever).
void StartTrunk(int level) {
  DropTrunk();
  Debug::SetEcho(false);
  EngineConfig cfg;
  cfg.headless = true;
  cfg.assetRoot = g_assets;  // no data folder: the store in memory
  Engine::Get().Boot(cfg);
  if (auto t = DateTime::ParseIso(test::GameOptions{}.now)) DateTime::SetFake(*t);
  RenderSystem::drawFrames = false;  // no one looks at these frames
  // The advertising SDK's thread would keep this process from forking; no
  // attempt needs an advertisement.
  AdSdk::SetMode(AdMode::Off);
  StartLevel(level);
  g_trunk.live = true;
  g_trunk.level = level;
}

// Plays on without input, as Play does, up to the frame in which an action
// at `t` is taken.
void AdvanceTrunk(double t) {
  Trunk& tr = g_trunk;
  tr.servedUpTo = std::max(tr.servedUpTo, t);
  while (!tr.ended) {
    double nextTime = Time::timeAsDouble + 1.0 / 60.0;
    if (t <= nextTime + 1e-9) return;
    Engine::Get().RunFrame(1.f / 60.f);
    if (progress::Level(tr.level).Get() == progress::kWin) {
      tr.end.won = true;
      tr.ended = true;
    } else if (EggNew* egg = EggNew::instence.get(); egg && egg->isFailed) {
      tr.ended = true;
    }
    if (tr.ended) {
      tr.end.stars = progress::SingleLevelStar(tr.level).Get();
      tr.end.seconds = Time::timeAsDouble;
    }
  }
}

json OutcomeJson(const Outcome& o) { return {o.won, o.stars, o.seconds, o.events, o.plan}; }
Outcome OutcomeOf(const json& j) {
  Outcome o;
  o.won = j[0].get<bool>();
  o.stars = j[1].get<int>();
  o.seconds = j[2].get<double>();
  o.events = j[3];
  o.plan = j[4];
  return o;
}

// Plays the rest of the attempt in a forked copy of the trunk; false when
// the copy could not be made or did not report.
bool PlayInCopy(int level, const std::vector<Action>& acts, const Targets& tg, double tail, Outcome& out) {
  int p[2];
  if (pipe(p) != 0) return false;
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t pid = fork();
  if (pid < 0) {
    close(p[0]);
    close(p[1]);
    return false;
  }
  if (pid == 0) {
    close(p[0]);
    g_resumeHere = true;
    bool sent = WriteAll(p[1], OutcomeJson(Play(level, acts, tg, tail)).dump());
    close(p[1]);
    _exit(sent ? 0 : 1);
  }
  close(p[1]);
  std::string s;
  char buf[65536];
  ssize_t n;
  while ((n = read(p[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
    if (n > 0) s.append(buf, size_t(n));
  close(p[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  json j = json::parse(s, nullptr, false);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !j.is_array() || j.size() != 5) return false;
  out = OutcomeOf(j);
  return true;
}

// What Play(level, acts, tg, tail) gives, played from the worker's trunk.
// NEST_SOLVER_FROM_SCRATCH=1 plays every attempt from scratch instead (to
// check that both ways find the same).
Outcome PlayForked(int level, const std::vector<Action>& acts, const Targets& tg, double tail) {
  static const bool fromScratch = std::getenv("NEST_SOLVER_FROM_SCRATCH") != nullptr;
  if (acts.empty() || g_noFork || fromScratch) return Play(level, acts, tg, tail);
  if (!g_trunk.live || g_trunk.level != level || acts[0].t < g_trunk.servedUpTo) StartTrunk(level);
  AdvanceTrunk(acts[0].t);
  if (g_trunk.ended) return g_trunk.end;
  Outcome out;
  if (SingleThreaded() && PlayInCopy(level, acts, tg, tail, out)) return out;
  std::fprintf(stderr, "nestling_solver: attempts are played from scratch in this worker from here on\n");
  g_noFork = true;
  return Play(level, acts, tg, tail);
}

// ---------------------------------------------------------------- timing windows

// How many steps of 0.05 s (up to 10) action `i` of a winning plan may move
// in time in direction `dir` and still win with at least `stars`.
int WindowSteps(int level, const std::vector<Action>& acts, const Targets& tg, int stars, size_t i, int dir) {
  int steps = 0;
  for (int k = 1; k <= 10; ++k) {
    auto moved = acts;
    moved[i].t += dir * 0.05 * k;
    // A drag or a line keeps the pointer until its release: nothing may come in between.
    double before = (i > 0 ? Busy(acts[i - 1], tg) : 0) + 0.05;
    double after = Busy(acts[i], tg) + 0.05;
    if (moved[i].t < 0.05 || (i > 0 && moved[i].t < moved[i - 1].t + before) ||
        (i + 1 < acts.size() && moved[i].t > moved[i + 1].t - after))
      break;
    Outcome o = PlayForked(level, moved, tg, 8.0);
    if (!o.won || o.stars < stars) break;
    steps = k;
  }
  return steps;
}

// The windows as printed, from the steps each action may move back
// (steps[2i]) and on (steps[2i+1]); `narrowest` gets the smallest window.
std::string WindowsText(const std::vector<Action>& acts, const std::vector<int>& steps, double* narrowest = nullptr) {
  std::string out;
  if (narrowest) *narrowest = 1e9;
  for (size_t i = 0; i < acts.size(); ++i) {
    double lo = 0.05 * steps[2 * i], hi = 0.05 * steps[2 * i + 1];
    if (narrowest) *narrowest = std::min(*narrowest, lo + hi);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s%.2f s (%.2f..%.2f)", out.empty() ? "" : ", ", lo + hi, acts[i].t - lo,
                  acts[i].t + hi);
    out += buf;
  }
  return out;
}

// How far each action of a winning plan may move in time (in steps of
// 0.05 s, up to 0.5 s either way) and still win with at least `stars`.
std::string TimingWindows(int level, const std::vector<Action>& acts, const Targets& tg, int stars) {
  std::vector<int> steps;
  for (size_t i = 0; i < acts.size(); ++i)
    for (int dir : {-1, 1}) steps.push_back(WindowSteps(level, acts, tg, stars, i, dir));
  return WindowsText(acts, steps);
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while ((pos = text.find_first_not_of(" \t", pos)) != std::string::npos) {
    size_t end = text.find_first_of(" \t", pos);
    out.push_back(text.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    pos = end;
  }
  return out;
}

// "cut 0 1.0; tap egg 2.5; tap 1 3; bubble 4": every number whole, every
// target one the level has. A stroke given by its ends ("line X1 Y1 X2 Y2 T
// H") joins the level's strokes.
bool ParsePlan(const std::string& text, Targets& tg, std::vector<Action>& out, std::string& err) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find(';', pos);
    std::string item = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? text.size() : end + 1;
    std::vector<std::string> w = Words(item);
    if (w.empty()) continue;
    bool bubble = w[0] == "bubble";
    if (!bubble && w[0] != "cut" && w[0] != "tap" && w[0] != "hold" && w[0] != "drag" && w[0] != "line") {
      err = "\"" + w[0] + "\" is not an action (cut, tap, bubble, hold, drag, line)";
      return false;
    }
    if (w[0] == "line") {
      if (!tg.lines) {
        err = "this level draws no lines (it has no LineManager)";
        return false;
      }
      if (w.size() != 3 && w.size() != 7) {
        err = "\"" + item + "\" wants line STROKE T, or line X1 Y1 X2 Y2 T H";
        return false;
      }
      auto t = ParseStrictDouble(w[w.size() == 3 ? 2 : 5], 0, kMaxPlanTime);
      if (!t) {
        err = "\"" + item + "\": the time wants seconds from 0 to 600";
        return false;
      }
      if (w.size() == 3) {
        auto n = tg.strokes.empty() ? std::nullopt : ParseStrictInt(w[1], 0, (long long)tg.strokes.size() - 1);
        if (!n) {
          err = tg.strokes.empty()
                    ? "this level lists no strokes"
                    : "\"" + item + "\": a stroke wants a number from 0 to " + std::to_string(tg.strokes.size() - 1) +
                          " as listed above, got \"" + w[1] + "\"";
          return false;
        }
        out.push_back({*t, Action::Line, int(*n)});
        continue;
      }
      float c[4];
      for (int k = 0; k < 4; ++k) {
        auto v = ParseStrictDouble(w[size_t(1 + k)], -10, 10);
        if (!v) {
          err = "\"" + item + "\": a stroke's ends want coordinates from -10 to 10, got \"" + w[size_t(1 + k)] + "\"";
          return false;
        }
        c[k] = float(*v);
      }
      auto hold = ParseStrictDouble(w[6], 0, 60);
      if (!hold) {
        err = "\"" + item + "\": the hold wants seconds from 0 to 60, got \"" + w[6] + "\"";
        return false;
      }
      tg.strokes.push_back({Targets::Stroke::Fixed, -1, -1, {c[0], c[1]}, {c[2], c[3]}, *hold, "given"});
      out.push_back({*t, Action::Line, int(tg.strokes.size()) - 1});
      continue;
    }
    if (w.size() != (bubble ? 2u : 3u)) {
      err = "\"" + item + "\" wants " +
            (bubble ? "bubble T"
                    : w[0] + (w[0] == "cut"    ? " ROPE T"
                              : w[0] == "hold" ? " CHAIN T"
                              : w[0] == "drag" ? " DRAG T"
                                               : " TARGET T"));
      return false;
    }
    auto t = ParseStrictDouble(w.back(), 0, kMaxPlanTime);
    if (!t) {
      err = "\"" + item + "\": the time wants seconds from 0 to 600, got \"" + w.back() + "\"";
      return false;
    }
    if (bubble) {
      if (!tg.bubbleTool) {
        err = "the bubble tool cannot be used on this level (--bubbles N puts some in stock)";
        return false;
      }
      out.push_back({*t, Action::Bubble, 0});
      continue;
    }
    if (w[0] == "hold") {
      auto n = tg.chains.empty() ? std::nullopt : ParseStrictInt(w[1], 0, (long long)tg.chains.size() - 1);
      if (!n) {
        err = tg.chains.empty() ? "this level has no fixed chains"
                                : "\"" + item + "\": a chain wants a number from 0 to " +
                                      std::to_string(tg.chains.size() - 1) + " as listed above, got \"" + w[1] + "\"";
        return false;
      }
      out.push_back({*t, Action::Hold, int(*n)});
      continue;
    }
    if (w[0] == "drag") {
      auto n = tg.drags.empty() ? std::nullopt : ParseStrictInt(w[1], 0, (long long)tg.drags.size() - 1);
      if (!n) {
        err = tg.drags.empty() ? "this level has no tack to drag"
                               : "\"" + item + "\": a drag target wants a number from 0 to " +
                                     std::to_string(tg.drags.size() - 1) + " as listed above, got \"" + w[1] + "\"";
        return false;
      }
      out.push_back({*t, Action::Drag, int(*n)});
      continue;
    }
    Action a{*t, w[0] == "cut" ? Action::Cut : Action::Tap, 0};
    const size_t count = a.kind == Action::Cut ? tg.ropes.size() : tg.taps.size();
    if (a.kind == Action::Tap && w[1] == "egg") {
      auto it = std::find(tg.taps.begin(), tg.taps.end(), "egg");
      if (it == tg.taps.end()) {
        err = "this level has no egg to tap";
        return false;
      }
      a.target = int(it - tg.taps.begin());
    } else if (auto n = ParseStrictInt(w[1], 0, (long long)count - 1)) {
      a.target = int(*n);
    } else if (count == 0) {
      err = std::string("this level has no ") + (a.kind == Action::Cut ? "ropes" : "tap targets");
      return false;
    } else {
      err = "\"" + item + "\": " + (a.kind == Action::Cut ? "a rope" : "a tap target") + " wants a number from 0 to " +
            std::to_string((long long)count - 1) + " as listed above, got \"" + w[1] + "\"";
      return false;
    }
    out.push_back(a);
  }
  if (out.empty()) {
    err = "the plan has no action";
    return false;
  }
  std::sort(out.begin(), out.end(), [](const Action& x, const Action& y) { return x.t < y.t; });
  return true;
}

bool WriteReplay(const std::string& file, int level, const json& r) {
  json out;
  out["level"] = level;
  out["stars"] = r["stars"];
  out["seconds"] = std::ceil(r["seconds"].get<double>() + 1.0);
  out["events"] = r["events"];
  bool tool = false;
  for (auto& a : r["plan"]) tool |= a[1] == "bubble";
  // The stock the tool took from; the guided first level's tool is free.
  if (tool && g_bubbles > 0) out["prefs"] = {{"BubbleNum", g_bubbles}};
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
  std::ofstream f(file);
  f << out.dump(1) << "\n";
  if (!f) std::fprintf(stderr, "nestling_solver: could not write %s\n", file.c_str());
  return bool(f);
}

// ---------------------------------------------------------------- options

struct SolverOptions {
  int level = 0, depth = 2, jobs = 4;
  double budget = 600;
  std::string outDir = NEST_TEST_DIR "/replays";
  std::string assets;  // empty: the game's own
  std::string tryPlan;
  double step = 0.25, until = 6;
  int bubbles = 0;
  bool help = false;
};

const char* kUsage =
    "usage: nestling_solver --level N [--depth D] [--jobs J] [--budget SECONDS] [--out DIR] [--assets DIR]\n"
    "                       [--step SECONDS] [--until SECONDS]   (time grid, default 0.25 from 0.5 to 6)\n"
    "                       [--bubbles N]   (bubble tools in stock: searches the tool beyond level 1)\n"
    "       nestling_solver --level N --try \"cut ROPE T; tap egg|TARGET T; bubble T; hold CHAIN T; drag DRAG T;\n"
    "                                         line STROKE T; line X1 Y1 X2 Y2 T HOLD\"\n"
    "(ropes \"@nail:PATH\", listed after the level's own, are the ones its nails tie)\n";

bool SetInt(const std::string& v, long long lo, long long hi, int& out) {
  auto n = ParseStrictInt(v, lo, hi);
  if (n) out = int(*n);
  return n.has_value();
}
bool SetDouble(const std::string& v, double lo, double hi, double& out) {
  auto d = ParseStrictDouble(v, lo, hi);
  if (d) out = *d;
  return d.has_value();
}

// One option: `wants` says what a good value is, for the error message.
struct SolverOption {
  const char* name;
  const char* wants;  // nullptr: a flag
  bool (*apply)(SolverOptions& o, const std::string& v);
};

const SolverOption kOptions[] = {
    {"--level", "a level number from 1 to 100000",
     [](SolverOptions& o, const std::string& v) { return SetInt(v, 1, 100000, o.level); }},
    {"--depth", "a number of actions from 0 to 6",
     [](SolverOptions& o, const std::string& v) { return SetInt(v, 0, 6, o.depth); }},
    {"--jobs", "a number of workers from 1 to 256",
     [](SolverOptions& o, const std::string& v) { return SetInt(v, 1, 256, o.jobs); }},
    {"--budget", "seconds from 0 to 10000000",
     [](SolverOptions& o, const std::string& v) { return SetDouble(v, 0, 1e7, o.budget); }},
    {"--out", "a folder",
     [](SolverOptions& o, const std::string& v) {
       o.outDir = v;
       return true;
     }},
    {"--assets", "a folder",
     [](SolverOptions& o, const std::string& v) {
       o.assets = v;
       return true;
     }},
    {"--try", "a plan",
     [](SolverOptions& o, const std::string& v) {
       o.tryPlan = v;
       return true;
     }},
    {"--step", "seconds from 0.05 to 60",
     [](SolverOptions& o, const std::string& v) { return SetDouble(v, 0.05, 60, o.step); }},
    {"--until", "seconds from 0 to 600",
     [](SolverOptions& o, const std::string& v) { return SetDouble(v, 0, kMaxPlanTime, o.until); }},
    {"--bubbles", "a number of bubble tools from 0 to 1000000",
     [](SolverOptions& o, const std::string& v) { return SetInt(v, 0, 1000000, o.bubbles); }},
    {"--help", nullptr, [](SolverOptions& o, const std::string&) { return o.help = true; }},
};

bool ParseSolverOptions(const std::vector<std::string>& args, SolverOptions& o, std::string& err) {
  if (!ParseOptionTable(args, kOptions, o, err)) return false;
  if (!o.help && o.level < 1) {
    err = "--level N is required";
    return false;
  }
  return true;
}

// ---------------------------------------------------------------- one plan

// --try: lists the level's targets, plays the plan, prints the egg's path.
int TryPlan(const SolverOptions& o, Targets tg) {
  for (size_t k = 0; k < tg.ropes.size(); ++k) std::printf("rope %zu: %s\n", k, tg.ropes[k].c_str());
  for (size_t k = 0; k < tg.taps.size(); ++k) std::printf("tap target %zu: %s\n", k, tg.taps[k].c_str());
  if (tg.bubbleTool) std::printf("bubble tool: %s\n", kBubbleTool.c_str());
  for (size_t k = 0; k < tg.chains.size(); ++k) std::printf("chain %zu: %s\n", k, tg.chains[k].c_str());
  for (size_t k = 0; k < tg.drags.size(); ++k)
    std::printf("drag %zu: %s to (%.2f, %.2f)\n", k, tg.tacks[size_t(tg.drags[k].tack)].c_str(), tg.drags[k].to.x,
                tg.drags[k].to.y);
  auto listStrokes = [&tg](size_t from) {
    for (size_t k = from; k < tg.strokes.size(); ++k) {
      const Targets::Stroke& st = tg.strokes[k];
      if (st.kind == Targets::Stroke::Fixed)
        std::printf("line %zu: %s, (%.2f, %.2f) to (%.2f, %.2f), held %.2f s\n", k, st.label.c_str(), st.from.x,
                    st.from.y, st.to.x, st.to.y, st.hold);
      else
        std::printf("line %zu: %s\n", k, st.label.c_str());
    }
  };
  listStrokes(0);
  const size_t listed = tg.strokes.size();
  std::vector<Action> plan;
  std::string err;
  if (!ParsePlan(o.tryPlan, tg, plan, err)) {
    std::fprintf(stderr, "nestling_solver: cannot read the plan \"%s\": %s\n", o.tryPlan.c_str(), err.c_str());
    return 2;
  }
  listStrokes(listed);  // those the plan gave by their ends
  g_trace = 0.1;
  Outcome out = Play(o.level, plan, tg, 8.0);
  g_trace = 0;

  std::printf("inputs: %s\n", out.events.dump().c_str());
  std::printf("%s with %d stars after %.2f s\n", out.won ? "won" : "not won", out.stars, out.seconds);
  if (out.won) std::printf("timing windows: %s\n", TimingWindows(o.level, PlanOf(out.plan), tg, out.stars).c_str());
  return out.won ? 0 : 1;
}

// ---------------------------------------------------------------- the search

// What the workers found, every different win once.
struct Results {
  size_t tried = 0, wins = 0;
  std::vector<json> all;
  std::map<std::string, int> won;  // the stars each winning plan made, by plan
};

std::string PlanKey(const json& plan) {
  std::string k;
  for (auto& a : plan)
    k += std::to_string(std::lround(a[0].get<double>() * 100)) + a[1].get<std::string>() +
         std::to_string(a[2].get<int>()) + ";";
  return k;
}

json WinJson(const Outcome& o) {
  return {{"stars", o.stars}, {"seconds", o.seconds}, {"events", o.events}, {"plan", o.plan}};
}

// Plays the plans in the workers and gathers what they found. Plan i counts
// in share i % jobs, and a share stops at its first plan with more actions
// than its shortest three-star win has inputs: the plans counted, and the
// order of the wins (which breaks ties in the ranking), depend only on the
// plans and --jobs, not on which worker happened to play what. Workers skip
// plans their share has certainly stopped before; a plan played before its
// share's stopping win came in is played but not counted.
bool RunSearch(const SolverOptions& o, const Targets& tg, const std::vector<std::vector<Action>>& plans, Results& r) {
  const size_t shares = size_t(o.jobs);
  const double deadline = Now() + o.budget;
  // Each share stops by this plan at the latest, from the three-star wins so
  // far. It is an index, not the wins' inputs, because a worker slow to
  // start plan i may see wins of later plans, which must not stop it.
  SharedCounters stopsBy(shares, SIZE_MAX);
  if (!stopsBy) {
    std::fprintf(stderr, "nestling_solver: no shared memory for the workers: %s\n", std::strerror(errno));
    return false;
  }
  // Plans come fewer actions first: the first one with more than `inputs`.
  auto firstLonger = [&](size_t inputs) {
    return size_t(std::partition_point(plans.begin(), plans.end(), [&](auto& p) { return p.size() <= inputs; }) -
                  plans.begin());
  };
  std::vector<json> played;
  bool ok = RunPool(
      o.jobs, plans.size(),
      [&](size_t i) -> json {
        AtomicSize& stop = stopsBy[i % shares];
        if (i >= stop.load() || Now() > deadline) return json();
        Outcome out = PlayForked(o.level, plans[i], tg, 8.0);
        if (!out.won) return json{{"won", false}};
        if (out.stars >= 3) {
          size_t by = std::max(i + 1, firstLonger(out.events.size()));
          for (size_t was = stop.load(); by < was && !stop.compare_exchange_weak(was, by);) {
          }
        }
        json w = WinJson(out);
        w["won"] = true;
        return w;
      },
      played);
  if (!ok) return false;
  for (size_t share = 0; share < shares; ++share) {
    size_t three = SIZE_MAX;
    for (size_t i = share; i < plans.size(); i += shares) {
      // Null: skipped, or not started before the deadline.
      if (plans[i].size() > three || played[i].is_null()) break;
      ++r.tried;
      json& w = played[i];
      if (!w["won"].get<bool>()) continue;
      ++r.wins;
      w.erase("won");
      if (w["stars"].get<int>() >= 3) three = std::min(three, w["events"].size());
      // Plans that differ only in inputs after the win played the same.
      if (r.won.emplace(PlanKey(w["plan"]), w["stars"].get<int>()).second) r.all.push_back(std::move(w));
    }
  }
  return true;
}

// Orders wins for a replay: fewer inputs, then more slack on the grid.
class Ranking {
 public:
  Ranking(const Results& r, double step) : r_(r), step_(step) {}

  // How many grid steps each action may move and still win as well: a
  // replay a player can follow is one whose neighbours win too.
  int Slack(const json& w, int stars) const {
    int total = 0;
    for (size_t i = 0; i < w["plan"].size(); ++i)
      for (int dir : {-1, 1})
        for (int k = 1; k <= 2; ++k) {
          json moved = w["plan"];
          moved[i][0] = moved[i][0].get<double>() + dir * step_ * k;
          auto it = r_.won.find(PlanKey(moved));
          if (it == r_.won.end() || it->second < stars) break;
          ++total;
        }
    return total;
  }

  bool Better(const json& a, const json& b, int stars) const {
    if (b.is_null()) return true;
    if (a["events"].size() != b["events"].size()) return a["events"].size() < b["events"].size();
    int sa = Slack(a, stars), sb = Slack(b, stars);
    if (sa != sb) return sa > sb;
    // The plain win shows the easy way: fewer stars where it is as safe.
    if (stars == 0 && a["stars"] != b["stars"]) return a["stars"].get<int>() < b["stars"].get<int>();
    return a["seconds"].get<double>() < b["seconds"].get<double>();
  }

 private:
  const Results& r_;
  double step_;
};

// The replay picked for one number of stars (0: any win), with its timing
// windows and how it played again from scratch.
struct Pick {
  int stars = 0;
  json chosen;  // null: none
  std::string windows;
  bool replayWon = false;
  int replayStars = 0;
};

// Of the few best by the grid for each number of inputs, keep the one whose
// narrowest timing window is widest: that is the replay a player can
// follow. A longer plan is taken only when no shorter one leaves a third
// of a second for every input. The plain and the three-star pick go
// together, a round per number of inputs; in each round the workers move
// every action of every candidate both ways and replay each candidate from
// scratch (so the chosen one's check is done too).
bool PickReplays(const SolverOptions& o, const Targets& tg, const Results& r, const Ranking& rank,
                 std::vector<Pick>& picks) {
  struct Choosing {
    std::vector<json> cands;  // best first
    std::vector<std::vector<Action>> acts;
    size_t next = 0;  // the first candidate not yet looked at
    double widest = -1;
    bool done = false;
    size_t from = 0, to = 0;  // this round's candidates
  };
  std::vector<Choosing> ch(picks.size());
  for (size_t p = 0; p < picks.size(); ++p) {
    for (auto& w : r.all)
      if (w["stars"].get<int>() >= picks[p].stars) ch[p].cands.push_back(w);
    int stars = picks[p].stars;
    std::stable_sort(ch[p].cands.begin(), ch[p].cands.end(),
                     [&](const json& a, const json& b) { return rank.Better(a, b, stars); });
    for (auto& c : ch[p].cands) ch[p].acts.push_back(PlanOf(c["plan"]));
  }
  struct Task {
    size_t pick, cand;
    size_t action;  // SIZE_MAX: the replay from scratch
    int dir;
  };
  for (;;) {
    std::vector<Task> tasks;
    for (size_t p = 0; p < ch.size(); ++p) {
      Choosing& c = ch[p];
      if (c.done || c.next >= c.cands.size() || c.widest >= 0.35) {
        c.done = true;
        continue;
      }
      size_t inputs = c.cands[c.next]["events"].size(), end = c.next;
      while (end < c.cands.size() && c.cands[end]["events"].size() == inputs) ++end;
      c.from = c.next;
      c.to = std::min(end, c.next + 4);
      c.next = end;
      for (size_t k = c.from; k < c.to; ++k) {
        tasks.push_back({p, k, SIZE_MAX, 0});
        for (size_t i = 0; i < c.acts[k].size(); ++i)
          for (int dir : {-1, 1}) tasks.push_back({p, k, i, dir});
      }
    }
    if (tasks.empty()) return true;
    std::vector<json> got;
    bool ok = RunPool(
        o.jobs, tasks.size(),
        [&](size_t t) -> json {
          const Task& k = tasks[t];
          const json& w = ch[k.pick].cands[k.cand];
          if (k.action == SIZE_MAX) {
            Outcome out = Replay(o.level, w["events"], std::ceil(w["seconds"].get<double>() + 1.0));
            return {{"won", out.won}, {"stars", out.stars}};
          }
          return WindowSteps(o.level, ch[k.pick].acts[k.cand], tg, picks[k.pick].stars, k.action, k.dir);
        },
        got);
    if (!ok) return false;
    // Tasks are in candidate order, each candidate's replay before its windows.
    for (size_t t = 0; t < tasks.size();) {
      const Task& k = tasks[t];
      Choosing& c = ch[k.pick];
      const json& replay = got[t++];
      std::vector<int> steps;
      for (size_t i = 0; i < 2 * c.acts[k.cand].size(); ++i) steps.push_back(got[t++].get<int>());
      double narrowest = 0;
      std::string text = WindowsText(c.acts[k.cand], steps, &narrowest);
      if (narrowest > c.widest + 1e-9) {
        c.widest = narrowest;
        Pick& p = picks[k.pick];
        p.chosen = c.cands[k.cand];
        p.windows = text;
        p.replayWon = replay["won"].get<bool>();
        p.replayStars = replay["stars"].get<int>();
      }
    }
  }
}

// A replay only counts if it wins again from scratch, as the game replays it.
// The windows of the plain win are for any win, those of the three-star one for three stars.
bool CheckAndWrite(int level, const Pick& p, const std::string& file) {
  if (!p.replayWon) {
    std::printf("level %d: %s did not win on replay\n", level, file.c_str());
    return false;
  }
  if (!WriteReplay(file, level, p.chosen)) return false;
  std::printf("level %d: wrote %s (%zu inputs, %d stars; timing windows %s)\n", level, file.c_str(),
              p.chosen["events"].size(), p.replayStars, p.windows.c_str());
  return true;
}

int Search(const SolverOptions& o, const Targets& tg, std::chrono::steady_clock::time_point start) {
  std::vector<double> times;
  for (int k = 0; 0.5 + k * o.step <= o.until + 1e-9; ++k) times.push_back(0.5 + k * o.step);
  auto plans = Plans(tg, o.depth, times);
  std::string chains = tg.chains.empty() ? "" : ", " + std::to_string(tg.chains.size()) + " chains";
  if (!tg.drags.empty()) chains += ", " + std::to_string(tg.drags.size()) + " drag targets";
  if (tg.lines) chains += ", " + std::to_string(tg.strokes.size()) + " strokes (no cutter)";
  std::printf("level %d: %zu ropes, %zu tap targets%s%s, %zu plans, %d jobs\n", o.level, tg.ropes.size(),
              tg.taps.size(), tg.bubbleTool ? ", the bubble tool" : "", chains.c_str(), plans.size(), o.jobs);
  std::fflush(stdout);

  Results r;
  if (!RunSearch(o, tg, plans, r)) return 1;
  Ranking rank(r, o.step);
  std::vector<Pick> picks(2);
  picks[1].stars = 3;
  if (!PickReplays(o, tg, r, rank, picks)) return 1;
  const Pick &best = picks[0], &best3 = picks[1];
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  int byStars[4] = {0, 0, 0, 0};
  for (auto& w : r.all) ++byStars[std::clamp(w["stars"].get<int>(), 0, 3)];
  std::printf("level %d: %zu attempts, %zu wins, %zu different (by stars 0/1/2/3: %d/%d/%d/%d), in %.1f s\n", o.level,
              r.tried, r.wins, r.all.size(), byStars[0], byStars[1], byStars[2], byStars[3], secs);
  if (best.chosen.is_null()) {
    std::printf("level %d: no win found\n", o.level);
    return 1;
  }
  std::string stem = o.outDir + "/level-" + std::to_string(o.level);
  bool ok = CheckAndWrite(o.level, best, stem + ".json");
  if (!best3.chosen.is_null())
    ok = CheckAndWrite(o.level, best3, stem + "-3star.json") && ok;
  else
    std::printf("level %d: no three-star win found\n", o.level);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  SolverOptions o;
  std::string err;
  if (!ParseSolverOptions(std::vector<std::string>(argv + 1, argv + argc), o, err)) {
    std::fprintf(stderr, "nestling_solver: %s\n%s", err.c_str(), kUsage);
    return 2;
  }
  if (o.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  g_assets = o.assets;
  g_bubbles = o.bubbles;
  Debug::SetEcho(false);
  auto start = std::chrono::steady_clock::now();
  Targets tg = Discover(o.level);
  return o.tryPlan.empty() ? Search(o, tg, start) : TryPlan(o, tg);
}
