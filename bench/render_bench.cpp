// One frame of a busy level at 540 x 960, drawn by the software renderer
// and by the accelerated one: 300 sprites, 5 ropes of 40 points, 2 trails,
// 20 particles and 200 interface elements (40 of them texts); a tenth of
// the sprites are turned. Reports the median and p99 frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include <SDL.h>

#include "platform/camera.h"
#include "platform/render.h"
#include "platform/render_sdl.h"
#include "platform/resources.h"
#include "platform/ui.h"
#include "support/harness.h"

using namespace nest;

// Builds the scene once, warms it up, then times each frame by wall clock and reports from the
// sorted samples. Both benchmarks share it, so they draw the same scene and differ only in the
// renderer. The caller owns the renderer and must keep it alive until this returns.
static void BusyLevel(benchmark::State& state, SDL_Renderer* renderer) {
  test::GameOptions o;
  o.assetRoot = NEST_TEST_DIR "/fixtures/render";
  test::Game g(o);
  RenderSystem::Get().SetBackend(std::make_unique<SdlBackend>(renderer));
  auto& camObj = GameObject::Create("Main Camera");
  camObj.tag = "MainCamera";
  camObj.transform().localPosition = {0, 0, -10};
  camObj.AddComponent<Camera>().orthographicSize = 5;
  auto egg = Resources::Load<Sprite>("egg");
  auto button = Resources::Load<Sprite>("button");
  auto rope = Resources::Load<Material>("rope");
  std::vector<Transform*> movers;
  for (int i = 0; i < 300; ++i) {
    auto& go = GameObject::Create("s" + std::to_string(i));
    // Integer division makes 20 rows of 15: sprite 299 is column 14, row 19, at about (2.54,
    // 4.62).
    go.transform().localPosition = {float(i % 15) * 0.36f - 2.5f, float(i / 15) * 0.48f - 4.5f, 0};
    go.transform().localScale = Vector3(0.4f);
    // Remainder 5 turns 30 sprites and remainder 0 below moves 30 others, so no sprite does both.
    // Sprite 55 turns by 385 % 360 = 25 degrees.
    if (i % 10 == 5) go.transform().SetLocalEulerAngles({0, 0, float(i * 7 % 360)});  // a tenth turned
    go.AddComponent<SpriteRenderer>().sprite = egg;
    if (i % 10 == 0) movers.push_back(&go.transform());
  }
  std::vector<LineRenderer*> lines;
  for (int r = 0; r < 5; ++r) {
    auto& lr = GameObject::Create("rope").AddComponent<LineRenderer>();
    lr.SetPositionCount(40);
    lr.SetWidth(0.12f);
    lr.material = rope;
    lr.textureMode = LineTextureMode::Tile;
    lines.push_back(&lr);
  }
  std::vector<Transform*> blades;
  for (int t = 0; t < 2; ++t) {
    auto& b = GameObject::Create("blade");
    b.AddComponent<TrailRenderer>().time = 0.3f;
    blades.push_back(&b.transform());
  }
  auto& fx = GameObject::Create("fx").AddComponent<ParticleSystem>();
  fx.burstCount = 20;
  fx.loop = true;
  fx.startLifetime = 5;
  fx.duration = 100;
  auto& canvas = GameObject::Create("Canvas");
  canvas.AddComponent<RectTransform>();
  canvas.AddComponent<Canvas>();
  canvas.AddComponent<CanvasScaler>();
  for (int i = 0; i < 200; ++i) {
    auto& e = GameObject::Create("ui", &canvas.transform());
    auto& rt = e.AddComponent<RectTransform>();
    rt.sizeDelta = {160, 80};
    // Ten columns and twenty rows, x from -450 to 450 and y from -900 to 810.
    rt.anchoredPosition = {float(i % 10) * 100 - 450, float(i / 10) * 90 - 900};
    if (i % 5 == 0) {
      auto& t = e.AddComponent<Text>();
      t.text = "Level " + std::to_string(i);
      t.fontSize = 40;
      t.outlineWidth = 3;
    } else {
      e.AddComponent<Image>().sprite = button;
    }
  }
  int frame = 0;
  // The warm-up and the timed loop share this frame counter. Motion depends on it and not on the
  // clock, so a slow renderer still draws the same sequence of frames.
  auto step = [&] {
    float t = float(frame++) / 60.f;
    for (size_t i = 0; i < movers.size(); ++i) movers[i]->localPosition.x += std::sin(t + float(i)) * 0.01f;
    // The points get the same values every frame; setting them again keeps the cost of 200
    // SetPosition calls in each sample.
    for (int r = 0; r < int(lines.size()); ++r)
      for (int p = 0; p < 40; ++p) lines[size_t(r)]->SetPosition(p, {-2.f + float(r), 4.f - float(p) * 0.1f, 0.f});
    for (size_t b = 0; b < blades.size(); ++b)
      blades[b]->localPosition = {std::cos(t * 3 + float(b)) * 2, std::sin(t * 3) * 2, 0};
    Engine::Get().RunFrame(1.f / 60.f);
  };
  // 30 frames are 0.5 simulated seconds, longer than the trails' 0.3.
  for (int i = 0; i < 30; ++i) step();  // textures rasterised, trails filled
  // Taken after the warm-up, so that "rasterised" counts only what the timed frames cause.
  int before = egg->rasterisations() + button->rasterisations() + rope->mainTexture->rasterisations();
  std::vector<double> ms;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    step();
    // A GPU renderer queues its work; reading a pixel back waits for the frame.
    SDL_Rect px{0, 0, 1, 1};
    Uint32 pixel;
    // The pitch of 4 is one ARGB8888 pixel in bytes. The read has to come before the clock is
    // stopped, or queued drawing would be missing from the sample.
    SDL_RenderReadPixels(renderer, &px, SDL_PIXELFORMAT_ARGB8888, &pixel, 4);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  state.counters["median_ms"] = ms[ms.size() / 2];
  // With 600 sorted samples this is index 594, and the median above is index 300. The min keeps
  // the index inside the vector.
  state.counters["p99_ms"] = ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.99))];
  state.counters["rasterised"] =
      egg->rasterisations() + button->rasterisations() + rope->mainTexture->rasterisations() - before;
  // Drops the backend while its renderer still exists; the callers destroy the renderer only after
  // this returns.
  RenderSystem::Get().SetBackend(nullptr);
}
static void RenderFrame_BusyLevel(benchmark::State& state) {
  OffscreenTarget target(540, 960);
  if (!target.ok()) {
    state.SkipWithError("no offscreen renderer");
    return;
  }
  BusyLevel(state, target.renderer());
}
BENCHMARK(RenderFrame_BusyLevel)->Unit(benchmark::kMillisecond)->Iterations(600);

// The same through SDL's accelerated renderer in a hidden window (OpenGL
// through Mesa on the offscreen video driver when there is no display).
static void RenderFrame_BusyLevelAccelerated(benchmark::State& state) {
  // Must precede SDL's video start, which picks the driver. The final 0 keeps a driver already set
  // in the environment.
  if (!std::getenv("DISPLAY")) setenv("SDL_VIDEODRIVER", "offscreen", 0);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError("no video");
    return;
  }
  SDL_Window* w = SDL_CreateWindow("bench", 0, 0, 540, 960, SDL_WINDOW_HIDDEN);
  SDL_Renderer* r = w ? SDL_CreateRenderer(w, -1, SDL_RENDERER_ACCELERATED) : nullptr;
  SDL_RendererInfo info{};
  if (r) SDL_GetRendererInfo(r, &info);
  // Also turns down a software renderer, whose times would otherwise be reported as accelerated.
  if (!r || (info.flags & SDL_RENDERER_SOFTWARE)) {
    state.SkipWithError("no accelerated renderer here");
  } else {
    state.SetLabel(info.name);
    BusyLevel(state, r);
  }
  // Skipped runs come through here too, so either pointer may be null. The renderer goes before
  // its window, and both before the video subsystem.
  if (r) SDL_DestroyRenderer(r);
  if (w) SDL_DestroyWindow(w);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(RenderFrame_BusyLevelAccelerated)->Unit(benchmark::kMillisecond)->Iterations(600);
