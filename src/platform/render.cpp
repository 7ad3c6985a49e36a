#include "platform/render.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "platform/camera.h"
#include "platform/data.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/render_sdl.h"
#include "platform/resources.h"
#include "platform/time.h"
#include "platform/ui.h"

namespace nest {

// ---------------------------------------------------------------- sprites

namespace {
// The value of attribute `name` inside the root <svg ...> tag.
std::string SvgAttr(const std::string& svg, const std::string& name) {
  size_t start = svg.find("<svg");
  if (start == std::string::npos) return "";
  size_t end = svg.find('>', start);
  std::string tag = svg.substr(start, end == std::string::npos ? std::string::npos : end - start);
  size_t at = 0;
  while ((at = tag.find(name, at)) != std::string::npos) {
    bool boundary = at > 0 && std::isspace(static_cast<unsigned char>(tag[at - 1]));
    size_t eq = at + name.size();
    while (eq < tag.size() && std::isspace(static_cast<unsigned char>(tag[eq]))) ++eq;
    if (boundary && eq < tag.size() && tag[eq] == '=') {
      size_t q = eq + 1;
      while (q < tag.size() && std::isspace(static_cast<unsigned char>(tag[q]))) ++q;
      if (q < tag.size() && (tag[q] == '"' || tag[q] == '\'')) {
        size_t close = tag.find(tag[q], q + 1);
        if (close != std::string::npos) return tag.substr(q + 1, close - q - 1);
      }
    }
    at += name.size();
  }
  return "";
}

std::vector<float> Numbers(const std::string& s) {
  std::vector<float> out;
  const char* p = s.c_str();
  while (*p) {
    char* end = nullptr;
    float v = std::strtof(p, &end);
    if (end == p) {
      ++p;
      continue;
    }
    out.push_back(v);
    p = end;
    while (*p && *p != ' ' && *p != ',' && *p != '\t' && *p != '-' && !std::isdigit(static_cast<unsigned char>(*p)) &&
           *p != '.')
      ++p;  // units such as "px"
  }
  return out;
}

SDL_Surface* ToRgba(SDL_Surface* s) {
  if (!s) return nullptr;
  if (s->format->format == SDL_PIXELFORMAT_RGBA32) return s;
  SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(s);
  return c;
}

// Disabled interface elements: the same shape in grey at 60 % opacity.
void Greyscale(SDL_Surface* s) {
  SDL_LockSurface(s);
  for (int y = 0; y < s->h; ++y) {
    auto* row = static_cast<Uint8*>(s->pixels) + y * s->pitch;
    for (int x = 0; x < s->w; ++x) {
      Uint8* px = row + x * 4;
      float l = 0.299f * px[0] + 0.587f * px[1] + 0.114f * px[2];
      Uint8 g = Uint8(std::clamp(96.f + l * 0.4f, 0.f, 255.f));  // centred on #B0B0B0
      px[0] = px[1] = px[2] = g;
      px[3] = Uint8(px[3] * 0.6f);
    }
  }
  SDL_UnlockSurface(s);
}
}  // namespace

Sprite::~Sprite() {
  if (surface_) SDL_FreeSurface(surface_);
}

std::shared_ptr<Sprite> Sprite::FromSvg(std::string svg, const std::string& path) {
  if (svg.find("<svg") == std::string::npos) return nullptr;
  auto s = std::make_shared<Sprite>();
  s->path = path;
  auto w = Numbers(SvgAttr(svg, "width")), h = Numbers(SvgAttr(svg, "height")), vb = Numbers(SvgAttr(svg, "viewBox"));
  if (!w.empty() && !h.empty() && SvgAttr(svg, "width").find('%') == std::string::npos)
    s->size = {w[0], h[0]};
  else if (vb.size() == 4)
    s->size = {vb[2], vb[3]};
  if (s->size.x <= 0 || s->size.y <= 0) {
    Debug::LogError("SVG \"" + path + "\" has no usable width, height or viewBox");
    return nullptr;
  }
  auto ppu = Numbers(SvgAttr(svg, "data-pixels-per-unit"));
  if (!ppu.empty() && ppu[0] > 0) s->pixelsPerUnit = ppu[0];
  auto piv = Numbers(SvgAttr(svg, "data-pivot"));
  if (piv.size() == 2) s->pivot = {piv[0], piv[1]};
  s->svg_ = std::move(svg);
  return s;
}

std::shared_ptr<Sprite> Sprite::FromSurface(SDL_Surface* surf, const std::string& path) {
  surf = ToRgba(surf);
  if (!surf) return nullptr;
  auto s = std::make_shared<Sprite>();
  s->path = path;
  s->surface_ = surf;
  s->size = {float(surf->w), float(surf->h)};
  return s;
}

SDL_Surface* Sprite::Rasterise(int w, int h) {
  ++rasterisations_;
  if (surface_) return SDL_ConvertSurfaceFormat(surface_, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_RWops* rw = SDL_RWFromConstMem(svg_.data(), int(svg_.size()));
  // nanosvg keeps the aspect ratio and fits the smaller scale; a stretched
  // sprite is rasterised at the larger one and scaled down when drawn.
  float k = std::max(float(w) / size.x, float(h) / size.y);
  SDL_Surface* s = IMG_LoadSizedSVG_RW(rw, std::max(1, int(std::lround(size.x * k))), 0);
  SDL_RWclose(rw);
  if (!s) Debug::LogError("SVG \"" + path + "\" could not be rasterised: " + IMG_GetError());
  return ToRgba(s);
}

const Texture* Sprite::TextureFor(RenderBackend& b, float w, float h, bool grey) {
  if (!b.real() || size.x <= 0 || size.y <= 0) return nullptr;
  int key = 0, pw = int(size.x), ph = int(size.y);
  if (!svg_.empty()) {
    // A size held for more than a frame is rasterised exactly (a copy
    // without scaling is the fast path in the software renderer); sizes
    // that change every frame, as in a scaling animation, share steps of a
    // quarter octave so only a handful are ever rasterised.
    int ew = std::clamp(int(std::lround(w)), 1, 2048), eh = std::clamp(int(std::lround(h)), 1, 2048);
    int frame = Time::frameCount;
    std::erase_if(seen_, [&](const Seen& s) { return s.last < frame - 2; });
    bool stable = false;
    auto it = std::find_if(seen_.begin(), seen_.end(), [&](const Seen& s) { return s.w == ew && s.h == eh; });
    if (it == seen_.end()) {
      if (seen_.size() < 16) seen_.push_back({ew, eh, frame, frame});
    } else {
      stable = it->first < frame;
      it->last = frame;
    }
    if (stable) {
      key = -1;
      pw = ew;
      ph = eh;
    } else {
      float s = std::max({w / size.x, h / size.y, 1e-3f});
      key = int(std::ceil(std::log2(s) * 4.f - 1e-4f));
      float q = std::exp2(float(key) / 4.f);
      float longest = std::max(size.x, size.y) * q;
      if (longest > 2048) q *= 2048 / longest;
      pw = std::max(1, int(std::lround(size.x * q)));
      ph = std::max(1, int(std::lround(size.y * q)));
    }
  }
  ++uses_;
  std::erase_if(cache_, [&](const Entry& e) { return !e.tex || e.tex->backendId != b.id(); });
  for (auto& e : cache_)
    if (e.key == key && e.grey == grey && (key != -1 || (e.w == pw && e.h == ph))) {
      e.lastUse = uses_;
      return e.tex.get();
    }
  SDL_Surface* surf = Rasterise(pw, ph);
  if (!surf) return nullptr;
  if (grey) Greyscale(surf);
  TexturePtr t = b.CreateTexture(surf);
  SDL_FreeSurface(surf);
  if (!t) return nullptr;
  if (cache_.size() >= 8) {
    auto oldest =
        std::min_element(cache_.begin(), cache_.end(), [](auto& a, auto& c) { return a.lastUse < c.lastUse; });
    cache_.erase(oldest);
  }
  cache_.push_back({key, pw, ph, grey, t, uses_});
  return t.get();
}

// ---------------------------------------------------------------- sorting layers

namespace {
std::vector<std::string>& layerNames() {
  static std::vector<std::string> v{"Default"};
  return v;
}
std::set<std::string>& unknownLayers() {
  static std::set<std::string> s;
  return s;
}
}  // namespace

int SortingLayer::IndexOf(const std::string& name) {
  auto& v = layerNames();
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i] == name) return int(i);
  if (unknownLayers().insert(name).second)
    Debug::LogWarning("Unknown sorting layer \"" + name + "\"; drawn with \"Default\"");
  return IndexOf("Default");
}
void SortingLayer::SetLayers(std::vector<std::string> names) {
  if (std::find(names.begin(), names.end(), "Default") == names.end()) names.insert(names.begin(), "Default");
  layerNames() = std::move(names);
  unknownLayers().clear();
}
const std::vector<std::string>& SortingLayer::Layers() { return layerNames(); }

// ---------------------------------------------------------------- view

Vector2 RenderView::ScreenToOutput(const Vector2& s) const {
  return {content.x + s.x * scale, content.y + (float(Screen::height) - s.y) * scale};
}
Vector2 RenderView::ToOutput(const Vector3& w) const {
  if (!camera) return {0, 0};
  Vector3 s = camera->WorldToScreenPoint(w);
  return ScreenToOutput({s.x, s.y});
}

DrawRect LetterboxRect(int w, int h) {
  float sw = float(std::max(1, Screen::width)), sh = float(std::max(1, Screen::height));
  float s = std::min(float(w) / sw, float(h) / sh);
  float cw = sw * s, ch = sh * s;
  return {std::floor((float(w) - cw) / 2), std::floor((float(h) - ch) / 2), cw, ch};
}

// ---------------------------------------------------------------- renderers

namespace {
std::vector<Renderer*>& liveRenderers() {
  static std::vector<Renderer*> v;
  return v;
}
Color Mul(const Color& a, const Color& b) { return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a}; }
Color Lerp(const Color& a, const Color& b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}
float ZAngle(const Transform& t) {
  Vector3 e = t.eulerAngles();
  return e.z;
}
}  // namespace

void Renderer::OnEnable() { liveRenderers().push_back(this); }
void Renderer::OnDisable() { std::erase(liveRenderers(), this); }
const std::vector<Renderer*>& Renderer::Live() { return liveRenderers(); }
Bounds Renderer::bounds() const { return {transform().position(), {0, 0, 0}}; }

Bounds SpriteRenderer::bounds() const {
  Transform& t = transform();
  Vector3 pos = t.position();
  if (!sprite) return {pos, {0, 0, 0}};
  Vector3 sc = t.lossyScale();
  Vector2 ws = sprite->worldSize();
  float w = ws.x * sc.x, h = ws.y * sc.y;
  float ox = (0.5f - sprite->pivot.x) * w * (flipX ? -1.f : 1.f),
        oy = (0.5f - sprite->pivot.y) * h * (flipY ? -1.f : 1.f);
  float a = ZAngle(t) * kDeg2Rad, ca = std::cos(a), sa = std::sin(a);
  Vector3 c{pos.x + ox * ca - oy * sa, pos.y + ox * sa + oy * ca, pos.z};
  float hw = std::fabs(w) / 2, hh = std::fabs(h) / 2;
  return {c, {std::fabs(ca) * hw + std::fabs(sa) * hh, std::fabs(sa) * hw + std::fabs(ca) * hh, 0}};
}

void SpriteRenderer::Draw(const RenderView& view) {
  if (!sprite) return;
  Transform& t = transform();
  Vector3 sc = t.lossyScale();
  Vector2 ws = sprite->worldSize();
  float w = ws.x * sc.x, h = ws.y * sc.y;
  Bounds b = bounds();
  // The centre without rotation-induced padding.
  Vector3 pos = t.position();
  float ox = (0.5f - sprite->pivot.x) * w * (flipX ? -1.f : 1.f),
        oy = (0.5f - sprite->pivot.y) * h * (flipY ? -1.f : 1.f);
  float z = ZAngle(t), a = z * kDeg2Rad, ca = std::cos(a), sa = std::sin(a);
  Vector3 c{pos.x + ox * ca - oy * sa, pos.y + ox * sa + oy * ca, pos.z};
  if (view.backend->wantsRecords()) {
    DrawRecord r;
    r.kind = DrawRecord::Sprite;
    r.object = gameObject().Path();
    r.x = c.x;
    r.y = c.y;
    r.w = std::fabs(w);
    r.h = std::fabs(h);
    r.color = color;
    r.points = {{b.min().x, b.min().y}, {b.max().x, b.max().y}};
    view.backend->Record(std::move(r));
    return;
  }
  float pw = std::fabs(w) * view.pixelsPerUnit, ph = std::fabs(h) * view.pixelsPerUnit;
  if (pw < 0.5f || ph < 0.5f || color.a <= 0) return;
  const Texture* tex = sprite->TextureFor(*view.backend, pw, ph);
  if (!tex) return;
  Vector2 o = view.ToOutput(c);
  view.backend->DrawTexture(tex, {0, 0, 1, 1}, {o.x - pw / 2, o.y - ph / 2, pw, ph}, -z, flipX != (w < 0),
                            flipY != (h < 0), color);
}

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
    if (glm::length(d) < 1e-6f) d = glm::length(d1) > 0 ? d1 : (glm::length(d0) > 0 ? d0 : Vector2(1, 0));
    d = glm::normalize(d);
    Vector2 nrm{-d.y, d.x};
    // Miter joins, limited so sharp bends do not spike.
    Vector2 seg = glm::length(d1) > 0 ? d1 : d0;
    float miter = 1;
    if (glm::length(seg) > 0) {
      float c = std::fabs(glm::dot(nrm, Vector2{-seg.y, seg.x}));
      miter = c > 0.5f ? 1.f / c : 2.f;
    }
    float hw = widths[i] * view.pixelsPerUnit * 0.5f * miter;
    left[i] = p[i] + nrm * hw;
    right[i] = p[i] - nrm * hw;
  }
  // Texture coordinate along the strip.
  std::vector<float> u(n, 0);
  float total = 0;
  for (size_t i = 1; i < n; ++i) total += glm::length(Vector3(pts[i] - pts[i - 1]));
  float acc = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0) acc += glm::length(Vector3(pts[i] - pts[i - 1]));
    float along = tile ? acc : (total > 0 ? acc / total : 0);
    u[i] = along * uScale + uOffset;
  }
  auto quad = [&](Vector2 l0, Vector2 r0, Vector2 l1, Vector2 r1, Color c0, Color c1, float u0, float u1) {
    int b = int(out.size());
    out.push_back({l0.x, l0.y, c0, u0, 0});
    out.push_back({r0.x, r0.y, c0, u0, 1});
    out.push_back({l1.x, l1.y, c1, u1, 0});
    out.push_back({r1.x, r1.y, c1, u1, 1});
    idx.insert(idx.end(), {b, b + 1, b + 2, b + 1, b + 3, b + 2});
  };
  for (size_t i = 0; i + 1 < n; ++i) {
    float ua = u[i], ub = u[i + 1];
    if (std::fabs(ub - ua) < 1e-7f) {
      quad(left[i], right[i], left[i + 1], right[i + 1], colors[i], colors[i + 1], 0, 0);
      continue;
    }
    // One piece per whole repeat: the software renderer rejects texture
    // coordinates outside 0..1.
    float lo = std::min(ua, ub), hi = std::max(ua, ub);
    std::vector<float> cuts{0};
    for (float k = std::floor(lo) + 1; k < hi; k += 1) cuts.push_back((k - ua) / (ub - ua));
    cuts.push_back(1);
    std::sort(cuts.begin(), cuts.end());
    for (size_t c = 0; c + 1 < cuts.size(); ++c) {
      float f0 = cuts[c], f1 = cuts[c + 1];
      if (f1 - f0 < 1e-6f) continue;
      float u0 = ua + (ub - ua) * f0, u1 = ua + (ub - ua) * f1;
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
    float t = total > 0 ? acc[i] / total : float(i) / float(pts.size() - 1);
    widths[i] = (startWidth + (endWidth - startWidth) * t) * widthMultiplier;
    colors[i] = Mul(Lerp(startColor, endColor, t), mc);
  }
  StripOrRecord(view, DrawRecord::Polyline, gameObject(), pts, widths, colors, material.get(),
                textureMode == LineTextureMode::Tile);
}

void TrailRenderer::OnEnable() {
  Renderer::OnEnable();
  points_.clear();
}

void TrailRenderer::Simulate(float) {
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
    if (i >= pts.size() - stored) born = points_[stored - 1 - fromHead].born;
    float age = std::clamp(float((now - born) / double(time)), 0.f, 1.f);
    widths[i] = startWidth + (endWidth - startWidth) * age;
    colors[i] = Mul(Lerp(startColor, endColor, age), mc);
  }
  StripOrRecord(view, DrawRecord::Trail, gameObject(), pts, widths, colors, material.get(), false);
}

void ParticleSystem::Awake() {
  unsigned seed = randomSeed ? unsigned(randomSeed) : unsigned(std::hash<std::string>{}(gameObject().name));
  rng_.seed(seed);
}
void ParticleSystem::Start() {
  if (playOnAwake && !startPlayed_) Play();
  startPlayed_ = true;
}
void ParticleSystem::Play() {
  startPlayed_ = true;
  playing_ = true;
  loopAcc_ = 0;
  emitAcc_ = 0;
  Emit(burstCount);
}
void ParticleSystem::Stop() { playing_ = false; }

void ParticleSystem::Emit(int n) {
  Transform& t = transform();
  Vector3 pos = t.position();
  float base = 90.f + ZAngle(t);
  std::uniform_real_distribution<float> u01(0.f, 1.f);
  for (int i = 0; i < n; ++i) {
    float ang = (base + (u01(rng_) - 0.5f) * spread) * kDeg2Rad;
    float speed = startSpeed * (0.5f + 0.5f * u01(rng_));
    float life = startLifetime * (0.8f + 0.2f * u01(rng_));
    particles_.push_back({pos, {std::cos(ang) * speed, std::sin(ang) * speed, 0}, 0, life});
  }
}

void ParticleSystem::Simulate(float dt) {
  if (playing_) {
    loopAcc_ += dt;
    if (emissionRate > 0) {
      emitAcc_ += emissionRate * dt;
      int n = int(emitAcc_);
      emitAcc_ -= float(n);
      Emit(n);
    }
    if (loopAcc_ >= duration) {
      if (loop) {
        loopAcc_ -= duration;
        Emit(burstCount);
      } else {
        playing_ = false;
      }
    }
  }
  for (auto& p : particles_) {
    p.v.y -= gravity * 9.81f * dt;
    p.p += p.v * dt;
    p.age += dt;
  }
  std::erase_if(particles_, [](const Particle& p) { return p.age >= p.life; });
}

void ParticleSystem::Draw(const RenderView& view) {
  if (particles_.empty()) return;
  if (view.backend->wantsRecords()) {
    DrawRecord r;
    r.kind = DrawRecord::Particles;
    r.object = gameObject().Path();
    for (auto& p : particles_) {
      r.points.push_back({p.p.x, p.p.y});
      r.widths.push_back(startSize + (endSize - startSize) * (p.age / p.life));
    }
    r.color = startColor;
    view.backend->Record(std::move(r));
    return;
  }
  std::vector<Vertex> v;
  std::vector<int> idx;
  const Texture* tex = nullptr;
  if (sprite) {
    tex = sprite->TextureFor(*view.backend, std::max(startSize, endSize) * view.pixelsPerUnit,
                             std::max(startSize, endSize) * view.pixelsPerUnit);
    if (!tex) return;
  }
  for (auto& p : particles_) {
    float f = p.age / p.life;
    float half = (startSize + (endSize - startSize) * f) * view.pixelsPerUnit / 2;
    Color c = startColor;
    c.a = startColor.a + (endAlpha - startColor.a) * f;
    Vector2 o = view.ToOutput(p.p);
    int b = int(v.size());
    if (tex) {
      v.push_back({o.x - half, o.y - half, c, 0, 0});
      v.push_back({o.x + half, o.y - half, c, 1, 0});
      v.push_back({o.x + half, o.y + half, c, 1, 1});
      v.push_back({o.x - half, o.y + half, c, 0, 1});
      idx.insert(idx.end(), {b, b + 1, b + 2, b, b + 2, b + 3});
    } else {
      // A small disc: centre and eight rim points.
      v.push_back({o.x, o.y, c, 0, 0});
      for (int k = 0; k < 8; ++k) {
        float a = float(k) * 3.14159265f / 4;
        v.push_back({o.x + std::cos(a) * half, o.y + std::sin(a) * half, c, 0, 0});
      }
      for (int k = 0; k < 8; ++k) idx.insert(idx.end(), {b, b + 1 + k, b + 1 + (k + 1) % 8});
    }
  }
  view.backend->DrawGeometry(tex, v, idx);
}

// ---------------------------------------------------------------- system

NEST_SYSTEM(RenderSystem);

RenderSystem& RenderSystem::Get() { return *Engine::System<RenderSystem>(); }

void RenderSystem::Boot() {
  if (!backend_) backend_ = std::make_unique<NullBackend>();
  std::vector<std::string> layers{"Default"};
  if (auto text = Resources::ReadFile(Resources::AssetRoot() + "/config/sorting_layers.json")) {
    try {
      auto j = nlohmann::json::parse(*text);
      layers = j.get<std::vector<std::string>>();
    } catch (const std::exception& e) {
      Debug::LogError(std::string("config/sorting_layers.json is malformed: ") + e.what());
    }
  }
  SortingLayer::SetLayers(layers);
}

void RenderSystem::Shutdown() { backend_ = std::make_unique<NullBackend>(); }

void RenderSystem::SetBackend(std::unique_ptr<RenderBackend> b) {
  backend_ = b ? std::move(b) : std::make_unique<NullBackend>();
}
NullBackend* RenderSystem::null() { return dynamic_cast<NullBackend*>(backend_.get()); }

void RenderSystem::Animate(float dt) {
  auto live = Renderer::Live();  // a copy: simulation never enables renderers, but be safe
  for (Renderer* r : live)
    if (r->isActiveAndEnabled()) Engine::SafeCall("Renderer", [r, dt] { r->Simulate(dt); });
}

void RenderSystem::DrawFrame() {
  if (!backend_) backend_ = std::make_unique<NullBackend>();
  int ow = 0, oh = 0;
  backend_->OutputSize(ow, oh);
  view_.backend = backend_.get();
  view_.content = LetterboxRect(ow, oh);
  view_.scale = view_.content.w / float(std::max(1, Screen::width));
  view_.camera = Camera::main();
  Color bg{0, 0, 0, 1};
  if (view_.camera) {
    bg = view_.camera->backgroundColor;
    view_.pixelsPerUnit = float(Screen::height) * view_.scale / (2 * std::max(1e-4f, view_.camera->orthographicSize));
  }
  backend_->Begin(view_.content, bg);
  ui::DrawInterface(view_, true);
  if (view_.camera) {
    struct Item {
      Renderer* r;
      int layer, order;
      float z;
      size_t seq;
    };
    std::vector<Item> items;
    const auto& live = Renderer::Live();
    items.reserve(live.size());
    for (size_t i = 0; i < live.size(); ++i) {
      Renderer* r = live[i];
      if (!r->isActiveAndEnabled()) continue;
      items.push_back({r, SortingLayer::IndexOf(r->sortingLayerName), r->sortingOrder, r->transform().position().z, i});
    }
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
      if (a.layer != b.layer) return a.layer < b.layer;
      if (a.order != b.order) return a.order < b.order;
      if (a.z != b.z) return a.z > b.z;  // farther from the camera first
      return a.seq < b.seq;
    });
    for (auto& it : items) {
      Renderer* r = it.r;
      Engine::SafeCall("Render", [&] { r->Draw(view_); });
    }
  }
  ui::DrawInterface(view_, false);
}

void RenderSystem::Render() {
  DrawFrame();
  backend_->Present();
}

bool RenderSystem::Screenshot(const std::string& file) {
  SDL_Surface* shot = nullptr;
  if (backend_ && backend_->real()) {
    DrawFrame();
    shot = backend_->ReadPixels(view_.content);
  } else {
    OffscreenTarget target(Screen::width, Screen::height);
    if (!target.ok()) return false;
    auto saved = std::move(backend_);
    backend_ = std::make_unique<SdlBackend>(target.renderer());
    DrawFrame();
    shot = backend_->ReadPixels(view_.content);
    backend_ = std::move(saved);
  }
  if (!shot) return false;
  bool ok = IMG_SavePNG(shot, file.c_str()) == 0;
  if (!ok) Debug::LogError("Could not write the screenshot \"" + file + "\": " + IMG_GetError());
  SDL_FreeSurface(shot);
  return ok;
}

// ---------------------------------------------------------------- registration

namespace {
const bool g_loaders = [] {
  Resources::RegisterLoader<Sprite>({".svg", ".png"}, [](const std::string& file, const std::string& path) {
    if (file.size() > 4 && file.compare(file.size() - 4, 4, ".svg") == 0) {
      auto text = Resources::ReadFile(file);
      return text ? Sprite::FromSvg(std::move(*text), path) : nullptr;
    }
    SDL_Surface* s = IMG_Load(file.c_str());
    if (!s) {
      Debug::LogError("Image \"" + path + "\" could not be read: " + IMG_GetError());
      return std::shared_ptr<Sprite>();
    }
    return Sprite::FromSurface(s, path);
  });
  Resources::RegisterLoader<Material>({".json"}, [](const std::string& file, const std::string& path) {
    auto text = Resources::ReadFile(file);
    if (!text) return std::shared_ptr<Material>();
    auto j = nlohmann::json::parse(*text);  // a parse error is logged by the resource cache
    auto m = std::make_shared<Material>();
    m->name = path;
    LoadContext ctx;
    ctx.file = file;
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

NEST_COMPONENT(Renderer, Component) {
  t.Field("sortingLayerName", &Renderer::sortingLayerName);
  t.Field("sortingOrder", &Renderer::sortingOrder);
}
NEST_COMPONENT(SpriteRenderer, Renderer) {
  t.Field("sprite", &SpriteRenderer::sprite);
  t.Field("color", &SpriteRenderer::color);
  t.Field("flipX", &SpriteRenderer::flipX);
  t.Field("flipY", &SpriteRenderer::flipY);
}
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
  t.Op("Clear", &TrailRenderer::Clear);
}
NEST_COMPONENT(ParticleSystem, Renderer) {
  t.Field("playOnAwake", &ParticleSystem::playOnAwake);
  t.Field("loop", &ParticleSystem::loop);
  t.Field("duration", &ParticleSystem::duration);
  t.Field("burstCount", &ParticleSystem::burstCount);
  t.Field("emissionRate", &ParticleSystem::emissionRate);
  t.Field("startLifetime", &ParticleSystem::startLifetime);
  t.Field("startSpeed", &ParticleSystem::startSpeed);
  t.Field("spread", &ParticleSystem::spread);
  t.Field("gravity", &ParticleSystem::gravity);
  t.Field("startSize", &ParticleSystem::startSize);
  t.Field("endSize", &ParticleSystem::endSize);
  t.Field("startColor", &ParticleSystem::startColor);
  t.Field("endAlpha", &ParticleSystem::endAlpha);
  t.Field("sprite", &ParticleSystem::sprite);
  t.Field("randomSeed", &ParticleSystem::randomSeed);
  t.Op("Play", &ParticleSystem::Play);
  t.Op("Stop", &ParticleSystem::Stop);
}

}  // namespace nest
