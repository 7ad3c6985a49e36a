// The desktop window: a resizable portrait window showing the 9:16 content
// letterboxed, fixed 1/60 s frames paced to 60 per second, mouse, touch and
// keys fed to the engine's input.
#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/event_translator.h"
#include "app/frame_pacer.h"
#include "app/runner.h"
#include "app/sdl_holders.h"
#include "platform/engine.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/render.h"
#include "platform/render_sdl.h"
#include "platform/resources.h"
#include "platform/time.h"

namespace nest {

RenderBackendBinding::RenderBackendBinding(SDL_Renderer* renderer) {
  RenderSystem::Get().SetBackend(std::make_unique<SdlBackend>(renderer));
}
RenderBackendBinding::~RenderBackendBinding() { RenderSystem::Get().SetBackend(nullptr); }

namespace {

void SetIcon(SDL_Window* w) {
  auto text = Resources::ReadFile(Resources::AssetRoot() + "/icon.svg");
  if (!text) return;
  SDL_RWops* rw = SDL_RWFromConstMem(text->data(), int(text->size()));
  SDL_Surface* s = IMG_LoadSizedSVG_RW(rw, 128, 128);
  SDL_RWclose(rw);
  if (!s) return;
  SDL_SetWindowIcon(w, s);
  SDL_FreeSurface(s);
}

SdlWindowPtr OpenWindow() {
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
  SdlWindowPtr window(SDL_CreateWindow("Nestling", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, Screen::width,
                                       Screen::height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
  if (!window) return window;
  SDL_SetWindowMinimumSize(window.get(), Screen::width / 4, Screen::height / 4);
  SetIcon(window.get());
  return window;
}

SdlRendererPtr OpenRenderer(SDL_Window* window) {
  SdlRendererPtr renderer(SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC));
  if (!renderer) {
    Debug::LogWarning(std::string("No accelerated renderer (") + SDL_GetError() + "); using the software renderer");
    renderer.reset(SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE));
  }
  return renderer;
}

void Pause(bool p) {
  Engine& e = Engine::Get();
  if (p && !e.paused) PlayerPrefs::Save();  // the player may never come back
  e.paused = p;
}

// Feeds the waiting SDL events to the engine's input and acts on the window's requests.
void PumpEvents(SDL_Window* window, EventTranslator& translator) {
  Engine& eng = Engine::Get();
  std::vector<InputEvent> input;
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    input.clear();
    switch (translator.Translate(ev, w, h, input)) {
      case EventTranslator::Request::Quit:
        eng.quitRequested = true;
        break;
      case EventTranslator::Request::Pause:
        Pause(true);
        break;
      case EventTranslator::Request::Resume:
        Pause(false);
        break;
      case EventTranslator::Request::ToggleFullscreen: {
        bool full = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
        SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        break;
      }
      case EventTranslator::Request::None:
        break;
    }
    for (const InputEvent& e : input) Input::Push(e);
  }
}

int RunWindow(const RunnerOptions& o, InputScriptPlayer* player) {
  SdlSubsystems video(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  if (!video.ok()) {
    std::fprintf(stderr, "nestling: no video: %s\n", SDL_GetError());
    return 1;
  }
  SdlWindowPtr window = OpenWindow();
  if (!window) {
    std::fprintf(stderr, "nestling: no window: %s\n", SDL_GetError());
    return 1;
  }
  SdlRendererPtr renderer = OpenRenderer(window.get());
  if (!renderer) {
    std::fprintf(stderr, "nestling: no renderer: %s\n", SDL_GetError());
    return 1;
  }
  RenderBackendBinding drawing(renderer.get());

  Engine& eng = Engine::Get();
  EventTranslator translator;
  FramePacer pacer = FramePacer::WithSdlClock(1.0 / 60.0);
  long long frames = FrameBudget(o);
  for (long long f = 0; (frames < 0 || f < frames) && !eng.quitRequested;) {
    PumpEvents(window.get(), translator);
    if (eng.quitRequested) break;
    if (translator.minimised()) {
      SDL_WaitEventTimeout(nullptr, 100);
      pacer.Restart();
      continue;
    }
    if (player) player->BeforeFrame(Time::timeAsDouble + pacer.period());
    eng.RunFrame(float(pacer.period()));  // presents through the render system
    ++f;
    pacer.EndFrame();
  }
  PlayerPrefs::Save();
  return 0;
}

const bool g_registered = [] {
  SetWindowLoop(RunWindow);
  SetScreenshotHook([](const std::string& file) { return RenderSystem::Get().Screenshot(file); });
  return true;
}();

}  // namespace
}  // namespace nest
