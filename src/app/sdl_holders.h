// Owners of the window's SDL resources, so that every way out of the window
// loop tears down once and in order: render system's backend, renderer,
// window, subsystems (declare them in the reverse order).
#pragma once
#include <SDL.h>

#include <memory>

namespace nest {

// SDL subsystems initialised for as long as this lives (SDL counts them).
class SdlSubsystems {
 public:
  explicit SdlSubsystems(Uint32 flags) : flags_(flags), ok_(SDL_InitSubSystem(flags) == 0) {}
  ~SdlSubsystems() {
    if (ok_) SDL_QuitSubSystem(flags_);
  }
  SdlSubsystems(const SdlSubsystems&) = delete;
  SdlSubsystems& operator=(const SdlSubsystems&) = delete;
  bool ok() const { return ok_; }

 private:
  Uint32 flags_;
  bool ok_;
};

struct SdlWindowDeleter {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
using SdlWindowPtr = std::unique_ptr<SDL_Window, SdlWindowDeleter>;

struct SdlRendererDeleter {
  void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
using SdlRendererPtr = std::unique_ptr<SDL_Renderer, SdlRendererDeleter>;

// Draws through `renderer` while this lives; the render system lets go of it
// before the renderer is destroyed.
class RenderBackendBinding {
 public:
  explicit RenderBackendBinding(SDL_Renderer* renderer);
  ~RenderBackendBinding();
  RenderBackendBinding(const RenderBackendBinding&) = delete;
  RenderBackendBinding& operator=(const RenderBackendBinding&) = delete;
};

}  // namespace nest
