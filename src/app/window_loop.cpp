// The desktop window: a resizable portrait window showing the 9:16 content
// letterboxed, fixed 1/60 s frames paced to 60 per second, mouse, touch and
// keys fed to the engine's input.
#include <SDL.h>
#include <SDL_image.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/event_translator.h"
#include "app/frame_pacer.h"
#include "app/runner.h"
#include "app/sdl_holders.h"
#include "platform/boot_state.h"
#include "platform/engine.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/render.h"
#include "platform/render_sdl.h"
#include "platform/resources.h"
#include "platform/time.h"

extern char** environ;

namespace nest {

namespace {
// Set in the environment of the child that asks which OpenGL the display has.
constexpr const char* kProbeVariable = "NEST_GL_PROBE";
[[noreturn]] void ProbeGlAndExit();
// Before main and before any engine state: the child stays small.
const bool g_probing = [] {
  if (const char* v = std::getenv(kProbeVariable); v && *v) ProbeGlAndExit();
  return false;
}();
}  // namespace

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

// Run in the probing child: prints this display's OpenGL renderer string.
[[noreturn]] void ProbeGlAndExit() {
  std::string name;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
    SDL_Window* w = SDL_CreateWindow("probe", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    SDL_GLContext gl = w ? SDL_GL_CreateContext(w) : nullptr;
    using GetString = const unsigned char* (*)(unsigned);
    auto get = gl ? reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString")) : nullptr;
    const unsigned kGlRenderer = 0x1F01;
    if (const unsigned char* r = get ? get(kGlRenderer) : nullptr) name = reinterpret_cast<const char*>(r);
  }
  if (!name.empty() && write(1, name.data(), name.size()) < 0) _exit(1);
  _exit(0);  // no exit handlers, no teardown: nothing of this process is kept
}

// The OpenGL renderer string of this display ("" when none could be read).
// Asked by a fresh copy of this program: loading a software OpenGL costs
// ~40 MB and a quarter of a second, which the game would otherwise keep for
// nothing when it then draws in software.
std::string ProbeGlRenderer() {
  int fds[2];
  if (pipe(fds) != 0) return "";
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::vector<std::string> env{std::string(kProbeVariable) + "=1"};
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, kProbeVariable, std::strlen(kProbeVariable)) != 0) env.push_back(*e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char arg0[] = "nestling-gl-probe";
  char* argv[] = {arg0, nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, "/proc/self/exe", &fa, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  std::string out;
  if (rc == 0) {
    char buf[256];
    Uint32 deadline = SDL_GetTicks() + 5000;
    for (;;) {
      int left = int(deadline - SDL_GetTicks());
      pollfd p{fds[0], POLLIN, 0};
      if (left <= 0 || poll(&p, 1, left) <= 0) {
        kill(pid, SIGKILL);  // a display that hangs: draw as if unknown
        out.clear();
        break;
      }
      ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, size_t(n));
    }
    waitpid(pid, nullptr, 0);
  }
  close(fds[0]);
  return out;
}

// Defined at the end of this file: its X11 header defines names this file uses.
bool DisplayMayHaveGpu(SDL_Window* window);

bool IsSoftwareGl(const std::string& glRenderer) {
  std::string s = glRenderer;
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  for (const char* k : {"llvmpipe", "softpipe", "swrast"})
    if (s.find(k) != std::string::npos) return true;
  return false;
}

std::string RendererName(SDL_Renderer* r) {
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(r, &info) != 0 || !info.name) return "unknown";
  return info.name;
}

// The accelerated renderer on a real GPU; where OpenGL is only a software
// rasteriser, SDL's software renderer presenting straight to the window
// (through OpenGL it costs four times the CPU and three times the memory).
// A user's SDL_RENDER_DRIVER or SDL_FRAMEBUFFER_ACCELERATION is obeyed.
// Logged once, with the reason.
SdlRendererPtr OpenRenderer(SDL_Window* window) {
  std::string glRenderer;
  const char* driver = SDL_getenv("SDL_RENDER_DRIVER");
  const char* framebuffer = SDL_getenv("SDL_FRAMEBUFFER_ACCELERATION");
  SdlRendererPtr renderer;
  std::string why;
  if (driver && *driver) {
    renderer.reset(SDL_CreateRenderer(window, -1, SDL_RENDERER_PRESENTVSYNC));
    why = std::string("SDL_RENDER_DRIVER=") + driver;
  } else if (framebuffer && *framebuffer) {
    renderer.reset(SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE));
    why = std::string("SDL_FRAMEBUFFER_ACCELERATION=") + framebuffer;
  } else if (!DisplayMayHaveGpu(window)) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer.reset(SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE));
    why = "the display offers no direct rendering, so its OpenGL would be a software rasteriser";
  } else if (IsSoftwareGl(glRenderer = ProbeGlRenderer())) {
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    renderer.reset(SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE));
    why = "OpenGL here is " + glRenderer + ", a software rasteriser";
  } else {
    renderer.reset(SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC));
    why = glRenderer.empty() ? "no OpenGL renderer could be read" : "OpenGL here is " + glRenderer;
  }
  if (!renderer) {
    why += std::string("; that renderer failed (") + SDL_GetError() + ")";
    renderer.reset(SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE));
  }
  if (renderer) Debug::Log("Renderer: " + RendererName(renderer.get()) + " (" + why + ")");
  return renderer;
}

// A windowed run's screenshot: -1 not taken, 0 failed, 1 saved.
int& WindowShot() {
  static int shot = -1;
  return shot;
}
NEST_BOOT_RESET(WindowShot() = -1);

void Pause(bool p) {
  Engine& e = Engine::Get();
  if (p && !e.paused) PlayerPrefs::Save();  // the player may never come back
  e.paused = p;
}

// Feeds the waiting SDL events to the engine's input and acts on the window's
// requests. Any window event (exposed, resized, shown, focus) has the next
// frame drawn even if it matches what was last presented: the window
// system may have lost it.
void PumpEvents(SDL_Window* window, EventTranslator& translator) {
  Engine& eng = Engine::Get();
  std::vector<InputEvent> input;
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    if (ev.type == SDL_WINDOWEVENT || ev.type == SDL_RENDER_TARGETS_RESET || ev.type == SDL_RENDER_DEVICE_RESET)
      if (auto* b = dynamic_cast<SdlBackend*>(&RenderSystem::Get().backend())) b->ForceRedraw();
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
  // The screenshot of a windowed run is the window's own last frame, drawn
  // by the renderer the player saw, before the window goes.
  if (o.screenshotFile) WindowShot() = RenderSystem::Get().Screenshot(*o.screenshotFile) ? 1 : 0;
  PlayerPrefs::Save();
  return 0;
}

const bool g_registered = [] {
  SetWindowLoop(RunWindow);
  SetScreenshotHook([](const std::string& file) {
    if (WindowShot() >= 0) return WindowShot() == 1;  // taken by the window already
    return RenderSystem::Get().Screenshot(file);
  });
  return true;
}();

}  // namespace
}  // namespace nest

// X11's header defines None, Screen and more as macros: it comes last.
#include <SDL_syswm.h>

namespace nest {
namespace {

// Whether this window's X display could give OpenGL a GPU at all: direct
// rendering needs the server's DRI3 or DRI2 (Mesa) or NV-GLX (NVIDIA).
// Without them (Xvfb, a remote display) GLX can only be a software
// rasteriser, known without loading it. Unknown (not X11): true.
bool DisplayMayHaveGpu(SDL_Window* window) {
  SDL_SysWMinfo wm;
  SDL_VERSION(&wm.version);
  if (!SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11) return true;
  void* x11 = SDL_LoadObject("libX11.so.6");  // already loaded by SDL: this only finds it
  if (!x11) return true;
  using QueryExtension = int (*)(void*, const char*, int*, int*, int*);
  auto query = reinterpret_cast<QueryExtension>(SDL_LoadFunction(x11, "XQueryExtension"));
  bool may = !query;
  for (const char* ext : {"DRI3", "DRI2", "NV-GLX"}) {
    int op = 0, ev = 0, err = 0;
    if (query && query(wm.info.x11.display, ext, &op, &ev, &err)) may = true;
  }
  SDL_UnloadObject(x11);
  return may;
}

}  // namespace
}  // namespace nest
