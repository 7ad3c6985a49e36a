// The SDL_Renderer backend: accelerated when the driver offers it, the
// software renderer otherwise.
#pragma once
#include <unordered_set>

#include "platform/render_backend.h"

struct SDL_Renderer;
struct SDL_Texture;
struct SDL_Window;
struct SDL_Vertex;

namespace nest {

class SdlTexture;

class SdlBackend final : public RenderBackend {
 public:
  // Draws into `renderer` (not owned).
  explicit SdlBackend(SDL_Renderer* renderer);
  ~SdlBackend() override;

  bool real() const override { return true; }
  void OutputSize(int& w, int& h) override;
  TexturePtr CreateTexture(SDL_Surface* s) override;
  void Begin(const DrawRect& content, const Color& bg) override;
  void DrawTexture(const Texture* tex, const DrawRect& src, const DrawRect& dst, float angle, bool flipX, bool flipY,
                   const Color& tint) override;
  void DrawGeometry(const Texture* tex, const std::vector<Vertex>& v, const std::vector<int>& indices) override;
  void Present() override;
  SDL_Surface* ReadPixels(const DrawRect& r) override;

  SDL_Renderer* renderer() const { return renderer_; }

 private:
  friend class SdlTexture;
  SDL_Renderer* renderer_;
  std::unordered_set<SdlTexture*> textures_;
  std::vector<SDL_Vertex> scratch_;
  bool geometryWarned_ = false;  // a driver that cannot draw geometry says so once
};

// The software renderer drawing into a surface of its own, for screenshots
// in headless runs: no display, and the same pixels on every machine.
class OffscreenTarget {
 public:
  OffscreenTarget(int w, int h);
  ~OffscreenTarget();
  bool ok() const { return renderer_ != nullptr; }
  SDL_Renderer* renderer() const { return renderer_; }

 private:
  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
};

}  // namespace nest
