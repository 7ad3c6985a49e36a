// What every world renderer shares: its bounds, the view it draws through,
// the sorting layers that order it, and the list of renderers switched on.
#pragma once
#include <string>
#include <vector>

#include "platform/object.h"
#include "platform/render_backend.h"

namespace nest {

class Camera;

// Sorting layers by name, in drawing order (assets/config/sorting_layers.json).
class SortingLayer {
 public:
  static int IndexOf(const std::string& name);
  static void SetLayers(std::vector<std::string> names);
  static const std::vector<std::string>& Layers();
};

struct Bounds {
  Vector3 center{0, 0, 0};
  Vector3 extents{0, 0, 0};
  Vector3 size() const { return extents * 2.f; }
  Vector3 min() const { return center - extents; }
  Vector3 max() const { return center + extents; }
  bool Contains(const Vector3& p) const {
    return p.x >= center.x - extents.x && p.x <= center.x + extents.x && p.y >= center.y - extents.y &&
           p.y <= center.y + extents.y;
  }
};

// World to output pixels for one frame.
struct RenderView {
  RenderBackend* backend = nullptr;
  const Camera* camera = nullptr;
  DrawRect content;          // the 9:16 area in output pixels
  float scale = 1;           // output pixels per logical screen pixel
  float pixelsPerUnit = 96;  // output pixels per world unit
  Vector2 ToOutput(const Vector3& world) const;
  Vector2 ScreenToOutput(const Vector2& screen) const;  // logical pixels, origin bottom left
};

class Renderer : public Component {
 public:
  std::string sortingLayerName = "Default";
  int sortingOrder = 0;

  virtual Bounds bounds() const;
  virtual void Draw(const RenderView&) {}
  // Time-driven state (trails, particles), once a frame before drawing.
  virtual void Simulate(float) {}

  void OnEnable() override;
  void OnDisable() override;
  static const std::vector<Renderer*>& Live();
};

// Output area of the 9:16 content inside a surface of w x h pixels.
DrawRect LetterboxRect(int w, int h);

// Component-wise product, as a tint applies to a colour.
inline Color Tinted(const Color& a, const Color& b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }

}  // namespace nest
