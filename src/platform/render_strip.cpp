/*
 * Turns polylines and trails into textured triangle bands, and loads the materials that style
 * them. Both renderers reduce their state to world points with one width and one colour each, then
 * pass them to StripOrRecord. That either stores a record for the backend or picks a texture, has
 * StripBuilder::Build make the triangles and hands them to the backend. A line takes its points
 * from its positions field, while a trail gathers them in Simulate, which has to run as the object
 * moves for Draw to have anything to show.
 */
#include "platform/render_strip.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/data.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/time.h"

namespace nest {

namespace {
Color Lerp(const Color& a, const Color& b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
}  // namespace

// Needs a width and a colour for each point. Fewer than two points leave both outputs empty;
// whatever they held before is discarded.
void StripBuilder::Build(const RenderView& view, const std::vector<Vector3>& pts, const std::vector<float>& widths,
                         const std::vector<Color>& colors, float uScale, float uOffset, bool tile,
                         std::vector<Vertex>& out, std::vector<int>& idx) {
  (void)tile;
  size_t n = pts.size();
  out.clear();
  idx.clear();
  if (n < 2) return;
  std::vector<Vector2> p(n), left(n), right(n);
  for (size_t i = 0; i < n; ++i) p[i] = view.ToOutput(pts[i]);
  auto dirOf = [&](size_t a, size_t b) {
    Vector2 d = p[b] - p[a];
    float l = glm::length(d);
    return l > 1e-6f ? d / l : Vector2(0, 0);
  };
  for (size_t i = 0; i < n; ++i) {
    Vector2 d0 = i > 0 ? dirOf(i - 1, i) : Vector2(0, 0), d1 = i + 1 < n ? dirOf(i, i + 1) : Vector2(0, 0);
    Vector2 d = d0 + d1;
    // The two directions cancel at a full reversal and are both zero among coincident points. The
    // outgoing segment is then used, next the incoming one, and last a fixed axis, so normalize
    // never gets a zero vector.
    if (glm::length(d) < 1e-6f) d = glm::length(d1) > 0 ? d1 : (glm::length(d0) > 0 ? d0 : Vector2(1, 0));
    d = glm::normalize(d);
    Vector2 nrm{-d.y, d.x};
    // Miter joins, limited so sharp bends do not spike.
    Vector2 seg = glm::length(d1) > 0 ? d1 : d0;
    float miter = 1;
    if (glm::length(seg) > 0) {
      float c = std::fabs(glm::dot(nrm, Vector2{-seg.y, seg.x}));
      // c is the cosine of half the turn. A 90 degree bend has c = 0.707 and widens the joint by
      // 1.41, which keeps the band's width even along both segments; from 120 degrees on the
      // factor is held at 2.
      miter = c > 0.5f ? 1.f / c : 2.f;
    }
    float hw = widths[i] * view.pixelsPerUnit * 0.5f * miter;
    left[i] = p[i] + nrm * hw;
    right[i] = p[i] - nrm * hw;
  }
  // Texture coordinate along the strip.
  std::vector<float> u(n, 0);
  float total = 0;
  // Lengths are measured in world units rather than output pixels, so the texture does not slide
  // along the strip when the view's scale changes.
  for (size_t i = 1; i < n; ++i) total += glm::length(Vector3(pts[i] - pts[i - 1]));
  float acc = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) acc += glm::length(Vector3(pts[i] - pts[i - 1]));
    // Tiling counts world units, stretching counts fractions of the whole. Stretched points at
    // distances 0, 1 and 4 get 0, 0.25 and 1, and with uScale 2 that makes u 0, 0.5 and 2.
    float along = tile ? acc : (total > 0 ? acc / total : 0);
    u[i] = along * uScale + uOffset;
  }
  auto quad = [&](Vector2 l0, Vector2 r0, Vector2 l1, Vector2 r1, Color c0, Color c1, float u0, float u1) {
    // Each piece gets four vertices of its own, because u jumps from 1 back to 0 where two pieces
    // meet and a shared vertex could not hold both.
    int b = int(out.size());
    out.push_back({l0.x, l0.y, c0, u0, 0});
    out.push_back({r0.x, r0.y, c0, u0, 1});
    out.push_back({l1.x, l1.y, c1, u1, 0});
    out.push_back({r1.x, r1.y, c1, u1, 1});
    idx.insert(idx.end(), {b, b + 1, b + 2, b + 1, b + 3, b + 2});
  };
  for (size_t i = 0; i + 1 < n; ++i) {
    float ua = u[i], ub = u[i + 1];
    // Without a change in u there is nothing to cut, and the division by ub - ua below would break
    // down.
    if (std::fabs(ub - ua) < 1e-7f) {
      quad(left[i], right[i], left[i + 1], right[i + 1], colors[i], colors[i + 1], 0, 0);
      continue;
    }
    // One piece per whole repeat: the software renderer rejects texture
    // coordinates outside 0..1.
    float lo = std::min(ua, ub), hi = std::max(ua, ub);
    std::vector<float> cuts{0};
    // Cuts are fractions of the segment. From u 0.5 to 2.25 they fall at 0.286 and 0.857, giving
    // pieces with u 0.5 to 1, 0 to 1 and 0 to 0.25. When u runs backwards the fractions come out
    // in falling order, hence the sort.
    for (float k = std::floor(lo) + 1; k < hi; k += 1) cuts.push_back((k - ua) / (ub - ua));
    cuts.push_back(1);
    std::sort(cuts.begin(), cuts.end());
    for (size_t c = 0; c + 1 < cuts.size(); ++c) {
      float f0 = cuts[c], f1 = cuts[c + 1];
      if (f1 - f0 < 1e-6f) continue;
      float u0 = ua + (ub - ua) * f0, u1 = ua + (ub - ua) * f1;
      // The middle of the piece decides which repeat it lies in; its ends sit on whole numbers,
      // where rounding could tip floor either way.
      float r = std::floor((u0 + u1) / 2);
      auto L = [&](float f) { return left[i] + (left[i + 1] - left[i]) * f; };
      auto R = [&](float f) { return right[i] + (right[i + 1] - right[i]) * f; };
      quad(L(f0), R(f0), L(f1), R(f1), Lerp(colors[i], colors[i + 1], f0), Lerp(colors[i], colors[i + 1], f1),
           std::clamp(u0 - r, 0.f, 1.f), std::clamp(u1 - r, 0.f, 1.f));
    }
  }
}

void LineRenderer::SetPosition(int i, const Vector3& p) {
  if (i >= 0 && size_t(i) < positions.size()) positions[size_t(i)] = p;
}
Vector3 LineRenderer::GetPosition(int i) const {
  return i >= 0 && size_t(i) < positions.size() ? positions[size_t(i)] : Vector3(0, 0, 0);
}
std::vector<Vector3> LineRenderer::WorldPoints() const {
  if (useWorldSpace) return positions;
  std::vector<Vector3> out;
  out.reserve(positions.size());
  for (auto& p : positions) out.push_back(transform().TransformPoint(p));
  return out;
}

namespace {
// Pads x and y only, and returns the centre with half the size.
Bounds BoundsOf(const std::vector<Vector3>& pts, float pad) {
  if (pts.empty()) return {};
  Vector3 lo = pts[0], hi = pts[0];
  for (auto& p : pts) {
    lo = glm::min(lo, p);
    hi = glm::max(hi, p);
  }
  lo -= Vector3(pad, pad, 0);
  hi += Vector3(pad, pad, 0);
  return {(lo + hi) * 0.5f, (hi - lo) * 0.5f};
}

// Draws a strip of points with per-point widths and colours.
void DrawStrip(const RenderView& view, const std::vector<Vector3>& pts, const std::vector<float>& widths,
               const std::vector<Color>& colors, const Material* mat, bool tile, const Vector2& stretchScale) {
  std::vector<Vertex> v;
  std::vector<int> idx;
  const Texture* tex = nullptr;
  float uScale = stretchScale.x, uOffset = mat ? mat->mainTextureOffset.x : 0;
  if (mat && mat->mainTexture) {
    float avgW = 0;
    for (float w : widths) avgW += w;
    avgW /= float(std::max<size_t>(1, widths.size()));
    float total = 0;
    for (size_t i = 1; i < pts.size(); ++i) total += glm::length(pts[i] - pts[i - 1]);
    // World length of one repeat, so that the picture is rasterised near the size it is seen at.
    // Tiled with uScale 4 it is 0.25; stretched over a strip 6 long with uScale 2 it is 3. The
    // lower limit guards against a scale of zero.
    float repeatLen = tile ? 1.f / std::max(1e-3f, std::fabs(uScale)) : total / std::max(1e-3f, std::fabs(uScale));
    tex = mat->mainTexture->TextureFor(*view.backend, repeatLen * view.pixelsPerUnit,
                                       std::max(1.f, avgW * view.pixelsPerUnit));
    if (!tex) return;
  }
  StripBuilder::Build(view, pts, widths, colors, uScale, uOffset, tile, v, idx);
  view.backend->DrawGeometry(tex, v, idx);
}

// A null backend keeps what would be drawn, for tests; a real one draws it.
void StripOrRecord(const RenderView& view, DrawRecord::Kind kind, const GameObject& obj,
                   const std::vector<Vector3>& pts, const std::vector<float>& widths, const std::vector<Color>& colors,
                   const Material* material, bool tile) {
  if (view.backend->wantsRecords()) {
    DrawRecord r;
    r.kind = kind;
    r.object = obj.Path();
    for (auto& p : pts) r.points.push_back({p.x, p.y});
    r.widths = widths;
    // Needs at least one colour; both callers return early with fewer than two points. For a trail
    // this is the colour at the head.
    r.color = colors[0];
    view.backend->Record(std::move(r));
    return;
  }
  DrawStrip(view, pts, widths, colors, material, tile, material ? material->mainTextureScale : Vector2(1, 1));
}
}  // namespace

Bounds LineRenderer::bounds() const {
  return BoundsOf(WorldPoints(), std::max(startWidth, endWidth) * widthMultiplier / 2);
}

void LineRenderer::Draw(const RenderView& view) {
  auto pts = WorldPoints();
  if (pts.size() < 2) return;
  std::vector<float> widths(pts.size());
  std::vector<Color> colors(pts.size());
  float total = 0;
  std::vector<float> acc(pts.size(), 0);
  for (size_t i = 1; i < pts.size(); ++i) acc[i] = total += glm::length(pts[i] - pts[i - 1]);
  Color mc = material ? material->color : Color{};
  for (size_t i = 0; i < pts.size(); ++i) {
    // Width and colour follow distance, not index: with points at 0, 1 and 4, the middle one has t
    // = 0.25. If all points coincide, the index is used instead to avoid dividing by zero.
    float t = total > 0 ? acc[i] / total : float(i) / float(pts.size() - 1);
    widths[i] = (startWidth + (endWidth - startWidth) * t) * widthMultiplier;
    colors[i] = Tinted(Lerp(startColor, endColor, t), mc);
  }
  StripOrRecord(view, DrawRecord::Polyline, gameObject(), pts, widths, colors, material.get(),
                textureMode == LineTextureMode::Tile);
}

void TrailRenderer::OnEnable() {
  Renderer::OnEnable();
  // Otherwise a trail enabled again elsewhere could be joined to points from its old place.
  points_.clear();
}

void TrailRenderer::Simulate(float) {
  // Ages come from the clock, not from the step passed in. Points are stored in order of birth, so
  // expiry can stop at the first one still young enough. It runs before the new point is added, so
  // an emitting trail that stands still gets a fresh point once its last one expires.
  double now = Time::timeAsDouble;
  if (time <= 0) {
    points_.clear();
  } else {
    while (!points_.empty() && now - points_.front().born > double(time)) points_.erase(points_.begin());
  }
  if (!emitting || time <= 0) return;
  Vector3 p = transform().position();
  if (points_.empty() || glm::length(p - points_.back().p) >= minVertexDistance) points_.push_back({p, now});
}

std::vector<Vector3> TrailRenderer::Points() const {
  std::vector<Vector3> out;
  for (auto& p : points_) out.push_back(p.p);
  // The live head closes the gap to the object between stored points, which are at least
  // minVertexDistance apart. Once emission stops, the trail ends at its last stored point.
  if (emitting && !out.empty()) {
    Vector3 head = transform().position();
    if (glm::length(head - out.back()) > 1e-5f) out.push_back(head);
  }
  return out;
}

Bounds TrailRenderer::bounds() const { return BoundsOf(Points(), startWidth / 2); }

void TrailRenderer::Draw(const RenderView& view) {
  auto pts = Points();
  if (pts.size() < 2 || time <= 0) return;
  // Drawn from the head (newest) back to the oldest point.
  std::reverse(pts.begin(), pts.end());
  double now = Time::timeAsDouble;
  std::vector<float> widths(pts.size());
  std::vector<Color> colors(pts.size());
  Color mc = material ? material->color : Color{};
  size_t stored = points_.size();
  for (size_t i = 0; i < pts.size(); ++i) {
    // Head first; stored points from the newest back.
    double born = now;
    size_t fromHead = i - (pts.size() - stored);
    // pts holds one more point than points_ when the live head was added. With 3 stored and 4
    // drawn, i = 0 is the head, born now, and i = 1 to 3 read points_[2] down to points_[0]. For
    // that head fromHead wraps around, but it is not used.
    if (i >= pts.size() - stored) born = points_[stored - 1 - fromHead].born;
    float age = std::clamp(float((now - born) / double(time)), 0.f, 1.f);
    // Fades by age rather than by distance: with the default widths and time, a point 0.25 seconds
    // old has age 0.5 and width 0.1.
    widths[i] = startWidth + (endWidth - startWidth) * age;
    colors[i] = Tinted(Lerp(startColor, endColor, age), mc);
  }
  StripOrRecord(view, DrawRecord::Trail, gameObject(), pts, widths, colors, material.get(), false);
}

namespace {
const bool g_loader = [] {
  Resources::RegisterLoader<Material>({".json"}, [](const std::string& file, const std::string& path) {
    auto text = Resources::ReadFile(file);
    if (!text) return std::shared_ptr<Material>();
    auto j = nlohmann::json::parse(*text);  // a parse error is logged by the resource cache
    auto m = std::make_shared<Material>();
    m->name = path;
    LoadContext ctx;
    ctx.file = file;
    // A missing key keeps the Material's default. Without a picture, DrawStrip passes a null
    // texture and the strip shows its colours alone.
    if (j.contains("mainTexture") && j["mainTexture"].is_string())
      m->mainTexture = Resources::Load<Sprite>(j["mainTexture"].get<std::string>());
    if (j.contains("color")) m->color = ReadColor(j["color"], ctx, "color");
    if (j.contains("mainTextureScale"))
      FieldCodec<Vector2>::Read(m->mainTextureScale, j["mainTextureScale"], ctx, "mainTextureScale");
    if (j.contains("mainTextureOffset"))
      FieldCodec<Vector2>::Read(m->mainTextureOffset, j["mainTextureOffset"], ctx, "mainTextureOffset");
    return m;
  });
  return true;
}();
}  // namespace

NEST_COMPONENT(LineRenderer, Renderer) {
  t.Field("positions", &LineRenderer::positions);
  t.Field("startWidth", &LineRenderer::startWidth);
  t.Field("endWidth", &LineRenderer::endWidth);
  t.Field("widthMultiplier", &LineRenderer::widthMultiplier);
  t.Field("startColor", &LineRenderer::startColor);
  t.Field("endColor", &LineRenderer::endColor);
  t.Field("useWorldSpace", &LineRenderer::useWorldSpace);
  t.Field("textureMode", &LineRenderer::textureMode);
  t.Field("material", &LineRenderer::material);
}
NEST_COMPONENT(TrailRenderer, Renderer) {
  t.Field("time", &TrailRenderer::time);
  t.Field("startWidth", &TrailRenderer::startWidth);
  t.Field("endWidth", &TrailRenderer::endWidth);
  t.Field("startColor", &TrailRenderer::startColor);
  t.Field("endColor", &TrailRenderer::endColor);
  t.Field("minVertexDistance", &TrailRenderer::minVertexDistance);
  t.Field("emitting", &TrailRenderer::emitting);
  t.Field("material", &TrailRenderer::material);
  // The stored points are not registered as a field; of the trail's contents, only this operation
  // is exposed.
  t.Op("Clear", &TrailRenderer::Clear);
}

}  // namespace nest
