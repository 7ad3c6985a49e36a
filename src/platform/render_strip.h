// Strips: polylines and trails drawn as textured bands of per-point width
// and colour, and the material that gives them their look.
#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/field_codec.h"
#include "platform/render_base.h"
#include "platform/render_sprite.h"

namespace nest {

// The look of a polyline or trail; copied when one piece needs its own.
class Material {
 public:
  std::string name;
  std::shared_ptr<Sprite> mainTexture;
  Color color;
  Vector2 mainTextureScale{1, 1};
  Vector2 mainTextureOffset{0, 0};
  std::shared_ptr<Material> Copy() const { return std::make_shared<Material>(*this); }
};

enum class LineTextureMode { Stretch, Tile };
template <>
struct EnumNames<LineTextureMode> {
  static constexpr std::array names{"Stretch", "Tile"};
};

// Builds the strip of a polyline: per-point widths and colours, texture
// coordinates along it, split at every whole repeat of the texture.
struct StripBuilder {
  static void Build(const RenderView& view, const std::vector<Vector3>& pts, const std::vector<float>& widths,
                    const std::vector<Color>& colors, float uScale, float uOffset, bool tile, std::vector<Vertex>& out,
                    std::vector<int>& idx);
};

class LineRenderer : public Renderer {
 public:
  std::vector<Vector3> positions;
  float startWidth = 0.1f, endWidth = 0.1f;
  float widthMultiplier = 1;
  Color startColor, endColor;
  bool useWorldSpace = true;
  LineTextureMode textureMode = LineTextureMode::Stretch;
  std::shared_ptr<Material> material;

  int positionCount() const { return int(positions.size()); }
  void SetPositionCount(int n) { positions.resize(size_t(n < 0 ? 0 : n)); }
  void SetPosition(int i, const Vector3& p);
  Vector3 GetPosition(int i) const;
  void SetPositions(const std::vector<Vector3>& p) { positions = p; }
  void SetWidth(float w) { startWidth = endWidth = w; }

  Bounds bounds() const override;
  void Draw(const RenderView&) override;
  // The points drawn, in world space.
  std::vector<Vector3> WorldPoints() const;
};

class TrailRenderer : public Renderer {
 public:
  float time = 0.5f;  // seconds a point lives
  float startWidth = 0.2f, endWidth = 0;
  Color startColor, endColor{1, 1, 1, 0};
  float minVertexDistance = 0.05f;
  bool emitting = true;
  std::shared_ptr<Material> material;

  void Clear() { points_.clear(); }
  int positionCount() const { return int(points_.size()); }
  // Points from the oldest to the head (the object's position).
  std::vector<Vector3> Points() const;

  void OnEnable() override;
  void Simulate(float dt) override;
  void Draw(const RenderView&) override;
  Bounds bounds() const override;

 private:
  struct Point {
    Vector3 p;
    double born;
  };
  std::vector<Point> points_;
};

}  // namespace nest
