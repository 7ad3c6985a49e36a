// The physics layer's own cost over bare Box2D: a heavy rope world (five
// chains of 40 hinge-linked boxes holding one heavier circle, ten static
// boxes below) stepped 500 physics steps of 4 sub-steps, once through the
// engine's frame and once as a b2World built the same way; and both
// alternated in one run, for their ratio on a busy machine.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

#include <box2d/box2d.h>

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "rope/use_line_renderer.h"
#include "support/harness.h"

using namespace nest;

namespace {
constexpr int kChains = 5, kLinks = 40, kStatics = 10, kSteps = 500;
constexpr float kE = 0.1f;             // half a link's length
constexpr float kSpacing = 1.9f * kE;  // link spacing, as the rope builder lays them
constexpr float kLinkMass = 1, kEggMass = 10, kEggRadius = 0.2f, kRod = 0.13f;
constexpr float kLinkAngularDrag = 0.5f;
const b2Vec2 kEgg(0, 0);

// Hooks on an arc around the egg, so that the chains start straight and
// the egg swings off once released.
b2Vec2 HookPos(int c) {
  float a = (20.f + 20.f * float(c)) * 3.14159265f / 180.f;
  float r = kSpacing * float(kLinks) + kRod;
  return {kEgg.x + r * std::cos(a), kEgg.y + r * std::sin(a)};
}
b2Vec2 LinkPos(int c, int i, float& angle) {
  b2Vec2 h = HookPos(c);
  b2Vec2 d = kEgg - h;
  d.Normalize();
  angle = std::atan2(d.y, d.x);
  return h + (kSpacing * float(i + 1)) * d;
}
b2Vec2 StaticPos(int k) { return {-6.f + 1.3f * float(k), -2.5f - 0.3f * float(k % 3)}; }

struct EngineWorld {
  std::unique_ptr<test::Game> game;
  EngineWorld() {
    game = std::make_unique<test::Game>();
    GameObject& egg = GameObject::Create("Egg");
    egg.transform().SetPosition({kEgg.x, kEgg.y, 0});
    auto& erb = egg.AddComponent<Rigidbody2D>();
    erb.mass = kEggMass;
    egg.AddComponent<CircleCollider2D>().radius = kEggRadius;
    for (int c = 0; c < kChains; ++c) {
      b2Vec2 h = HookPos(c);
      GameObject& hook = GameObject::Create("Hook");
      hook.transform().SetPosition({h.x, h.y, 0});
      hook.AddComponent<Rigidbody2D>().bodyType = RigidbodyType2D::Kinematic;
      GameObject& holder = GameObject::Create("Chains Holder");
      Rigidbody2D* prev = hook.GetComponent<Rigidbody2D>();
      for (int i = 0; i < kLinks; ++i) {
        float angle;
        b2Vec2 p = LinkPos(c, i, angle);
        GameObject& l = GameObject::Create("chain " + std::to_string(i + 1), &holder.transform());
        l.transform().SetPosition({p.x, p.y, 0});
        l.transform().SetEulerAngles({0, 0, angle * kRad2Deg});
        auto& rb = l.AddComponent<Rigidbody2D>();
        rb.mass = kLinkMass;
        rb.angularDrag = kLinkAngularDrag;
        l.AddComponent<BoxCollider2D>().size = {2 * kE, 0.06f};
        auto& hinge = l.AddComponent<HingeJoint2D>();
        hinge.connectedBody = prev;
        hinge.anchor = {-(kSpacing - kE), 0};
        prev = &rb;
      }
      // Each rope drawn as one polyline that follows its links every frame.
      holder.AddComponent<UseLineRenderer>().width = 0.08f;
      auto& rod = egg.AddComponent<DistanceJoint2D>();
      rod.connectedBody = prev;
      rod.autoConfigureDistance = false;
      rod.distance = kRod;
    }
    for (int k = 0; k < kStatics; ++k) {
      GameObject& s = GameObject::Create("Wood");
      b2Vec2 p = StaticPos(k);
      s.transform().SetPosition({p.x, p.y, 0});
      s.AddComponent<BoxCollider2D>().size = {0.8f, 0.3f};
    }
    Physics2D::SyncTransforms();
  }
  // Kept out of line, so a profiler can count the steps alone:
  //   valgrind --tool=callgrind '--toggle-collect=*EngineWorld::Run*' build/nestling_bench ...
  [[gnu::noinline]] void Run() {
    for (int i = 0; i < kSteps; ++i) Engine::Get().RunFrame(Time::fixedDeltaTime);
  }
};

struct RawWorld {
  std::unique_ptr<b2World> world;
  RawWorld() {
    world = std::make_unique<b2World>(b2Vec2(0, -9.81f));
    b2BodyDef ed;
    ed.type = b2_dynamicBody;
    ed.position = kEgg;
    b2Body* egg = world->CreateBody(&ed);
    b2CircleShape circle;
    circle.m_radius = kEggRadius;
    egg->CreateFixture(&circle, kEggMass / (3.14159265f * kEggRadius * kEggRadius));
    egg->SetAngularDamping(0.05f);
    for (int c = 0; c < kChains; ++c) {
      b2BodyDef hd;
      hd.type = b2_kinematicBody;
      hd.position = HookPos(c);
      b2Body* prev = world->CreateBody(&hd);
      for (int i = 0; i < kLinks; ++i) {
        float angle;
        b2BodyDef ld;
        ld.type = b2_dynamicBody;
        ld.position = LinkPos(c, i, angle);
        ld.angle = angle;
        ld.angularDamping = kLinkAngularDrag;
        b2Body* link = world->CreateBody(&ld);
        b2PolygonShape box;
        box.SetAsBox(kE, 0.03f);
        link->CreateFixture(&box, kLinkMass / (2 * kE * 0.06f));
        b2RevoluteJointDef rj;
        rj.bodyA = prev;
        rj.bodyB = link;
        rj.localAnchorB.Set(-(kSpacing - kE), 0);
        rj.localAnchorA = prev->GetLocalPoint(link->GetWorldPoint(rj.localAnchorB));
        rj.referenceAngle = link->GetAngle() - prev->GetAngle();
        world->CreateJoint(&rj);
        prev = link;
      }
      b2DistanceJointDef dj;
      dj.bodyA = prev;
      dj.bodyB = egg;
      dj.length = dj.minLength = dj.maxLength = kRod;
      world->CreateJoint(&dj);
    }
    for (int k = 0; k < kStatics; ++k) {
      b2BodyDef sd;
      sd.position = StaticPos(k);
      b2Body* s = world->CreateBody(&sd);
      b2PolygonShape box;
      box.SetAsBox(0.4f, 0.15f);
      s->CreateFixture(&box, 0);
    }
  }
  [[gnu::noinline]] void Run() {
    for (int i = 0; i < kSteps; ++i)
      for (int s = 0; s < 4; ++s) world->Step(0.005f, 8, 3);
  }
};

// Builds a world outside the timing, steps it inside.
template <class World>
void StepWorld(benchmark::State& state) {
  Debug::SetEcho(false);
  for (auto _ : state) {
    state.PauseTiming();
    auto w = std::make_unique<World>();
    state.ResumeTiming();
    w->Run();
    state.PauseTiming();
    w.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kSteps);
}

void RopeWorld_Engine(benchmark::State& state) { StepWorld<EngineWorld>(state); }
void RopeWorld_RawBox2D(benchmark::State& state) { StepWorld<RawWorld>(state); }

// The whole headless frame loop (60 frames a second) on the same world;
// items are simulated seconds, so items_per_second is simulated seconds per
// wall second.
void RopeWorld_HeadlessFrames(benchmark::State& state) {
  Debug::SetEcho(false);
  constexpr int kFrames = 600;
  for (auto _ : state) {
    state.PauseTiming();
    auto w = std::make_unique<EngineWorld>();
    state.ResumeTiming();
    for (int i = 0; i < kFrames; ++i) Engine::Get().RunFrame(1.f / 60.f);
    state.PauseTiming();
    w.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFrames / 60);
}

// Thread CPU time, so that time spent descheduled on a busy machine is not
// counted against either side.
double ThreadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  auto mid = v.begin() + std::ptrdiff_t(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  return *mid;
}

// The engine and bare Box2D stepped alternately in one process, the order
// swapped every pair, so that a slow spell of the machine hits both sides.
// "ratio" is the median of the per-pair ratios Engine / RawBox2D.
void RopeWorld_Interleaved(benchmark::State& state) {
  Debug::SetEcho(false);
  std::vector<double> ratios, engine, raw;
  bool engineFirst = true;
  for (auto _ : state) {
    double te = 0, tr = 0;
    auto runEngine = [&] {
      auto w = std::make_unique<EngineWorld>();
      double t0 = ThreadSeconds();
      w->Run();
      te = ThreadSeconds() - t0;
    };
    auto runRaw = [&] {
      auto w = std::make_unique<RawWorld>();
      double t0 = ThreadSeconds();
      w->Run();
      tr = ThreadSeconds() - t0;
    };
    if (engineFirst) {
      runEngine();
      runRaw();
    } else {
      runRaw();
      runEngine();
    }
    engineFirst = !engineFirst;
    state.SetIterationTime(te + tr);
    engine.push_back(te);
    raw.push_back(tr);
    if (tr > 0) ratios.push_back(te / tr);
  }
  state.counters["ratio"] = Median(ratios);
  state.counters["engine_ms"] = 1e3 * Median(engine);
  state.counters["raw_ms"] = 1e3 * Median(raw);
}
}  // namespace

BENCHMARK(RopeWorld_HeadlessFrames)->Name("RopeWorld/HeadlessFrames")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(RopeWorld_Engine)->Name("RopeWorld/Engine")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(RopeWorld_RawBox2D)->Name("RopeWorld/RawBox2D")->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(RopeWorld_Interleaved)
    ->Name("RopeWorld/Interleaved")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(4);
