// Pictures and the renderer that draws one in the world. A picture keeps a
// small cache of textures rasterised at the sizes it is drawn.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/render_base.h"

struct SDL_Surface;

namespace nest {

// A picture: an SVG rasterised at the size it is drawn (cached per size), or
// a PNG. World size is pixel size / pixelsPerUnit; an SVG may set
// data-pixels-per-unit and data-pivot="x y" on its root element.
class Sprite {
 public:
  ~Sprite();
  static std::shared_ptr<Sprite> FromSvg(std::string svg, const std::string& path);
  // Takes ownership of the surface.
  static std::shared_ptr<Sprite> FromSurface(SDL_Surface* s, const std::string& path);

  std::string path;
  Vector2 size{0, 0};  // natural size in pixels
  float pixelsPerUnit = 100;
  Vector2 pivot{0.5f, 0.5f};
  Vector2 worldSize() const { return size / pixelsPerUnit; }

  // A texture for drawing about w x h output pixels; greyed for disabled
  // buttons. Null on a backend that draws nothing.
  const Texture* TextureFor(RenderBackend& b, float w, float h, bool grey = false);
  int rasterisations() const { return rasterisations_; }

 private:
  struct Entry {
    int key;  // quantised scale step, or -1 for an exact size
    int w, h;
    bool grey;
    TexturePtr tex;
    uint64_t lastUse;
  };
  SDL_Surface* Rasterise(int w, int h);
  std::string svg_;
  SDL_Surface* surface_ = nullptr;  // PNG pixels
  std::vector<Entry> cache_;
  struct Seen {
    int w, h, first, last;
  };
  std::vector<Seen> seen_;  // exact sizes asked for in the last frames
  uint64_t uses_ = 0;
  int rasterisations_ = 0;
};

class SpriteRenderer : public Renderer {
 public:
  std::shared_ptr<Sprite> sprite;
  Color color;
  bool flipX = false, flipY = false;

  Bounds bounds() const override;
  void Draw(const RenderView&) override;
};

}  // namespace nest
