// The desktop window: a resizable portrait window showing the 9:16 content
// letterboxed, fixed 1/60 s frames paced to 60 per second, mouse, touch and
// keys fed to the engine's input.
#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <map>
#include <string>

#include "app/runner.h"
#include "platform/engine.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/render.h"
#include "platform/render_sdl.h"
#include "platform/resources.h"
#include "platform/time.h"

namespace nest {

namespace {

KeyCode MapKey(SDL_Keycode k) {
  if (k >= SDLK_a && k <= SDLK_z) return KeyCode(int(KeyCode::A) + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return KeyCode(int(KeyCode::Alpha0) + (k - SDLK_0));
  switch (k) {
    case SDLK_ESCAPE:
    case SDLK_AC_BACK:
      return KeyCode::Escape;  // the phone's back button
    case SDLK_SPACE:
      return KeyCode::Space;
    case SDLK_RETURN:
      return KeyCode::Return;
    case SDLK_BACKSPACE:
      return KeyCode::Backspace;
    case SDLK_TAB:
      return KeyCode::Tab;
    case SDLK_LEFT:
      return KeyCode::LeftArrow;
    case SDLK_RIGHT:
      return KeyCode::RightArrow;
    case SDLK_UP:
      return KeyCode::UpArrow;
    case SDLK_DOWN:
      return KeyCode::DownArrow;
    case SDLK_F11:
      return KeyCode::F11;
    default:
      return KeyCode::None;
  }
}

// Window points to the logical screen (540 x 960, origin bottom left).
Vector2 ToLogical(SDL_Window* w, float x, float y) {
  int ww = 0, wh = 0;
  SDL_GetWindowSize(w, &ww, &wh);
  DrawRect r = LetterboxRect(ww, wh);
  if (r.w <= 0 || r.h <= 0) return {0, 0};
  float lx = (x - r.x) * float(Screen::width) / r.w;
  float ly = float(Screen::height) - (y - r.y) * float(Screen::height) / r.h;
  return {lx, ly};
}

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

void Pause(bool p) {
  Engine& e = Engine::Get();
  if (p && !e.paused) PlayerPrefs::Save();  // the player may never come back
  e.paused = p;
}

int RunWindow(const RunnerOptions& o, InputScriptPlayer* player) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr, "nestling: no video: %s\n", SDL_GetError());
    return 1;
  }
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
  SDL_Window* window = SDL_CreateWindow("Nestling", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, Screen::width,
                                        Screen::height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!window) {
    std::fprintf(stderr, "nestling: no window: %s\n", SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return 1;
  }
  SDL_SetWindowMinimumSize(window, Screen::width / 4, Screen::height / 4);
  SetIcon(window);
  SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
  if (!renderer) {
    Debug::LogWarning(std::string("No accelerated renderer (") + SDL_GetError() + "); using the software renderer");
    renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  }
  if (!renderer) {
    std::fprintf(stderr, "nestling: no renderer: %s\n", SDL_GetError());
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return 1;
  }
  RenderSystem::Get().SetBackend(std::make_unique<SdlBackend>(renderer));

  Engine& eng = Engine::Get();
  const double period = 1.0 / 60.0;
  const double freq = double(SDL_GetPerformanceFrequency());
  double deadline = double(SDL_GetPerformanceCounter()) / freq;
  long long frames = o.seconds ? (long long)(*o.seconds * 60.0 + 0.5) : -1;
  bool minimised = false;
  std::map<SDL_FingerID, int> fingers;
  int nextFinger = 0;

  for (long long f = 0; (frames < 0 || f < frames) && !eng.quitRequested;) {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
      switch (ev.type) {
        case SDL_QUIT:
          eng.quitRequested = true;
          break;
        case SDL_WINDOWEVENT:
          switch (ev.window.event) {
            case SDL_WINDOWEVENT_MINIMIZED:
              minimised = true;
              Pause(true);
              break;
            case SDL_WINDOWEVENT_RESTORED:
              minimised = false;
              Pause(false);
              break;
            case SDL_WINDOWEVENT_FOCUS_LOST:
              Pause(true);
              break;
            case SDL_WINDOWEVENT_FOCUS_GAINED:
              if (!minimised) Pause(false);
              break;
            default:
              break;
          }
          break;
        case SDL_APP_WILLENTERBACKGROUND:
          minimised = true;
          Pause(true);
          break;
        case SDL_APP_DIDENTERFOREGROUND:
          minimised = false;
          Pause(false);
          break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
          if (ev.key.repeat) break;
          if (ev.type == SDL_KEYDOWN && ev.key.keysym.sym == SDLK_F11) {
            bool full = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
            SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
          }
          KeyCode k = MapKey(ev.key.keysym.sym);
          if (k == KeyCode::None) break;
          InputEvent e{ev.type == SDL_KEYDOWN ? InputEvent::KeyDown : InputEvent::KeyUp};
          e.key = k;
          Input::Push(e);
          break;
        }
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
          if (ev.button.which == SDL_TOUCH_MOUSEID) break;  // touches arrive as touches
          int b = ev.button.button == SDL_BUTTON_LEFT ? 0 : ev.button.button == SDL_BUTTON_RIGHT ? 1 : 2;
          InputEvent e{ev.type == SDL_MOUSEBUTTONDOWN ? InputEvent::PointerDown : InputEvent::PointerUp};
          e.pos = ToLogical(window, float(ev.button.x), float(ev.button.y));
          e.button = b;
          Input::Push(e);
          break;
        }
        case SDL_MOUSEMOTION: {
          if (ev.motion.which == SDL_TOUCH_MOUSEID) break;
          InputEvent e{InputEvent::PointerMove};
          e.pos = ToLogical(window, float(ev.motion.x), float(ev.motion.y));
          e.button = 0;
          Input::Push(e);
          break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
          int ww = 0, wh = 0;
          SDL_GetWindowSize(window, &ww, &wh);
          if (ev.type == SDL_FINGERDOWN) fingers[ev.tfinger.fingerId] = nextFinger++;
          auto it = fingers.find(ev.tfinger.fingerId);
          if (it == fingers.end()) break;
          InputEvent e{ev.type == SDL_FINGERDOWN ? InputEvent::PointerDown
                       : ev.type == SDL_FINGERUP ? InputEvent::PointerUp
                                                 : InputEvent::PointerMove};
          e.pos = ToLogical(window, ev.tfinger.x * float(ww), ev.tfinger.y * float(wh));
          e.button = -1;
          e.fingerId = it->second;
          Input::Push(e);
          if (ev.type == SDL_FINGERUP) fingers.erase(it);
          break;
        }
        default:
          break;
      }
    }
    if (eng.quitRequested) break;
    if (minimised) {
      SDL_WaitEventTimeout(nullptr, 100);
      deadline = double(SDL_GetPerformanceCounter()) / freq;
      continue;
    }
    if (player) player->BeforeFrame(Time::timeAsDouble + period);
    eng.RunFrame(float(period));  // presents through the render system
    ++f;
    // Fixed 1/60 s frames: wait for the frame's slot even when vsync runs
    // faster (or is off); after a long stall, start counting afresh.
    deadline += period;
    double now = double(SDL_GetPerformanceCounter()) / freq;
    if (now < deadline) {
      SDL_Delay(Uint32((deadline - now) * 1000.0));
    } else if (now - deadline > 5 * period) {
      deadline = now;
    }
  }
  PlayerPrefs::Save();
  RenderSystem::Get().SetBackend(nullptr);  // before the renderer goes
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  return 0;
}

const bool g_registered = [] {
  SetWindowLoop(RunWindow);
  SetScreenshotHook([](const std::string& file) { return RenderSystem::Get().Screenshot(file); });
  return true;
}();

}  // namespace
}  // namespace nest
