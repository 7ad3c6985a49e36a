// Drawing backends: the SDL renderer for the window and screenshots, and a
// null backend for headless runs that only keeps what a frame drew.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/math.h"

struct SDL_Surface;

namespace nest {

// A texture owned by a backend. Holders keep it by shared_ptr; a texture
// whose backend has gone reports no backend and is never drawn.
class Texture {
 public:
  virtual ~Texture() = default;
  int width = 0, height = 0;
  uint64_t backendId = 0;
};
using TexturePtr = std::shared_ptr<Texture>;

// A vertex in output pixels (origin top left, y down).
struct Vertex {
  float x = 0, y = 0;
  Color color;
  float u = 0, v = 0;
};

// What a frame drew, kept by the null backend for tests. Points are in
// world units (world renderers) or screen pixels (interface).
struct DrawRecord {
  enum Kind { Sprite, Polyline, Trail, Particles, Image, Text } kind = Sprite;
  std::string object;           // the drawing object's path
  std::vector<Vector2> points;  // polyline and trail points, particle centres, image corners
  std::vector<float> widths;    // per point
  Color color;
  std::string text;
  float x = 0, y = 0, w = 0, h = 0;  // centre and size (sprites: world; interface: screen)
  bool greyed = false;
  float fill = 1;  // images: fill amount
};

struct DrawRect {
  float x = 0, y = 0, w = 0, h = 0;  // output pixels, top left
};

class RenderBackend {
 public:
  RenderBackend();
  virtual ~RenderBackend() = default;
  uint64_t id() const { return id_; }

  // True for a backend that puts pixels somewhere.
  virtual bool real() const = 0;
  // The drawing surface in pixels.
  virtual void OutputSize(int& w, int& h) = 0;
  // A texture from a 32-bit surface (the surface is not kept). Null backends
  // return null.
  virtual TexturePtr CreateTexture(SDL_Surface*) { return nullptr; }

  // A frame: clear the whole surface to black bars, the content to `bg`.
  virtual void Begin(const DrawRect& content, const Color& bg) = 0;
  // A textured (or, without texture, filled) rectangle: `src` in texture
  // coordinates 0..1, `dst` in output pixels, rotated clockwise by `angle`
  // degrees about the rectangle's centre.
  virtual void DrawTexture(const Texture* tex, const DrawRect& src, const DrawRect& dst, float angle, bool flipX,
                           bool flipY, const Color& tint) = 0;
  // Triangles (three indices each); texture coordinates must stay in 0..1.
  virtual void DrawGeometry(const Texture* tex, const std::vector<Vertex>& v, const std::vector<int>& indices) = 0;
  virtual void Present() {}
  // A copy of the content area as a new RGB surface (caller frees), or null.
  virtual SDL_Surface* ReadPixels(const DrawRect&) { return nullptr; }

  // Whether the renderers should describe their draws (null backend).
  virtual bool wantsRecords() const { return false; }
  virtual void Record(DrawRecord&&) {}

 private:
  uint64_t id_;
};

class NullBackend final : public RenderBackend {
 public:
  bool real() const override { return false; }
  void OutputSize(int& w, int& h) override;
  void Begin(const DrawRect&, const Color&) override;
  void DrawTexture(const Texture*, const DrawRect&, const DrawRect&, float, bool, bool, const Color&) override {}
  void DrawGeometry(const Texture*, const std::vector<Vertex>&, const std::vector<int>&) override {}
  bool wantsRecords() const override { return true; }
  void Record(DrawRecord&& r) override { current_.push_back(std::move(r)); }

  // The draws of the last frame, in drawing order.
  const std::vector<DrawRecord>& frame() const { return current_; }
  int frames() const { return frames_; }

 private:
  std::vector<DrawRecord> current_;
  int frames_ = 0;
};

}  // namespace nest
