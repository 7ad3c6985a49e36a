// World drawing: sprites, polylines, trails, particles and materials, drawn
// through the main camera in sorting-layer order, then the interface.
#pragma once
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/field_codec.h"
#include "platform/object.h"
#include "platform/render_backend.h"

struct SDL_Surface;

namespace nest {

class Camera;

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

class SpriteRenderer : public Renderer {
 public:
  std::shared_ptr<Sprite> sprite;
  Color color;
  bool flipX = false, flipY = false;

  Bounds bounds() const override;
  void Draw(const RenderView&) override;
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

// A burst of short-lived dots or sprites.
class ParticleSystem : public Renderer {
 public:
  bool playOnAwake = true;
  bool loop = false;
  float duration = 1;  // a loop's period
  int burstCount = 20;
  float emissionRate = 0;  // per second while playing, besides the burst
  float startLifetime = 1;
  float startSpeed = 2;
  float spread = 360;  // degrees, centred on the object's up
  float gravity = 0;   // multiplier of 9.81 downwards
  float startSize = 0.2f, endSize = 0.2f;
  Color startColor;
  float endAlpha = 0;  // opacity at the end of a particle's life
  std::shared_ptr<Sprite> sprite;
  int randomSeed = 0;

  void Play();
  void Stop();
  void Clear() { particles_.clear(); }
  bool isPlaying() const { return playing_; }
  // Still emitting or with particles left.
  bool IsRunning() const { return playing_ || !particles_.empty(); }
  int particleCount() const { return int(particles_.size()); }

  void Awake() override;
  void Start() override;
  void Simulate(float dt) override;
  void Draw(const RenderView&) override;

 private:
  struct Particle {
    Vector3 p, v;
    float age, life;
  };
  void Emit(int n);
  std::vector<Particle> particles_;
  bool playing_ = false;
  bool startPlayed_ = false;
  float emitAcc_ = 0, loopAcc_ = 0;
  std::mt19937 rng_;
};

// Draws the world and then the interface every frame.
class RenderSystem final : public EngineSystem {
 public:
  const char* Name() const override { return "Render"; }
  int Order() const override { return 100; }
  void Boot() override;
  void Shutdown() override;
  void Animate(float dt) override;
  void Render() override;

  static RenderSystem& Get();
  // The backend frames draw to; null backend by default.
  RenderBackend& backend() { return *backend_; }
  void SetBackend(std::unique_ptr<RenderBackend> b);
  // The null backend's records, or null when another backend is in use.
  NullBackend* null();
  // Draws the current state (without presenting) into the backend.
  void DrawFrame();
  const RenderView& view() const { return view_; }
  // Renders the current state with the software renderer offscreen (or the
  // window's renderer when one is in use) and writes a PNG.
  bool Screenshot(const std::string& file);

 private:
  std::unique_ptr<RenderBackend> backend_;
  RenderView view_;
};

// Output area of the 9:16 content inside a surface of w x h pixels.
DrawRect LetterboxRect(int w, int h);

}  // namespace nest
