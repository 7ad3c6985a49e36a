// The SDL_Renderer backend: accelerated when the driver offers it, the
// software renderer otherwise.
//
// A frame's draws are kept and sent to the renderer when the frame is
// presented or read; a frame that would draw exactly what the screen already
// shows is not drawn nor presented at all (a still screen costs next to
// nothing). Textures never change their pixels, so equal draws from equal
// textures are equal pixels.
#pragma once
#include <SDL_render.h>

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
  // The next frame is drawn and presented even if it matches the last one
  // (the window was exposed, resized, or its contents were lost).
  void ForceRedraw() { forceRedraw_ = true; }
  // Frames presented, and frames skipped as unchanged.
  int presented() const { return presented_; }
  int skipped() const { return skipped_; }

 private:
  friend class SdlTexture;
  // One queued draw. `serial` names the texture (never reused), so a frame
  // is compared with the last without touching textures that may be gone.
  struct Command {
    enum Kind : Uint8 { Start, FillRect, Copy, CopyEx, Geometry } kind = Start;  // Start: the frame begins
    Uint8 r = 0, g = 0, b = 0, a = 0;
    Uint8 flip = 0;
    uint64_t serial = 0;
    SDL_Texture* tex = nullptr;  // not compared: the serial says which
    SDL_Rect src{}, clip{};
    SDL_FRect dst{};
    float angle = 0;
    int outW = 0, outH = 0;                                       // Begin: the output size
    size_t first = 0, count = 0, firstIndex = 0, indexCount = 0;  // Geometry: into the pools
    bool operator==(const Command& o) const;
  };
  struct Frame {
    std::vector<Command> commands;
    std::vector<SDL_Vertex> vertices;
    std::vector<int> indices;
    bool operator==(const Frame& o) const;
    void clear() {
      commands.clear();
      vertices.clear();
      indices.clear();
    }
  };
  void Execute(const Frame& f);
  void Retire(SDL_Texture* t);
  void EmptyGraveyard();

  SDL_Renderer* renderer_;
  std::unordered_set<SdlTexture*> textures_;
  Frame queued_, shown_;
  bool executed_ = false;   // the queued frame is in the renderer already (read back)
  bool haveShown_ = false;  // `shown_` is what the screen holds
  bool forceRedraw_ = false;
  std::vector<SDL_Texture*> graveyard_;  // destroyed by their owners while a frame still draws them
  int presented_ = 0, skipped_ = 0;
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
