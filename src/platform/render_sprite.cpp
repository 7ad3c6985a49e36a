/*
 * Loads SVG and PNG pictures, turns them into textures close to the size they have on screen, and
 * draws them at an object's place. The registered loader builds a Sprite that holds either SVG
 * text or decoded pixels. SpriteRenderer::Draw works out the pixel size and asks TextureFor, which
 * answers from the sprite's cache or rasterises, uploads and remembers a new texture. The cache,
 * the recently requested sizes and the use counter belong to the Sprite, so renderers sharing one
 * sprite share its textures.
 */
#include "platform/render_sprite.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/log.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "platform/time.h"

namespace nest {

namespace {
// The value of attribute `name` inside the root <svg ...> tag.
std::string SvgAttr(const std::string& svg, const std::string& name) {
  size_t start = svg.find("<svg");
  if (start == std::string::npos) return "";
  size_t end = svg.find('>', start);
  std::string tag = svg.substr(start, end == std::string::npos ? std::string::npos : end - start);
  size_t at = 0;
  while ((at = tag.find(name, at)) != std::string::npos) {
    // A match counts only after white space and before an equals sign, so asking for width passes
    // over stroke-width.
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

// "0 0 64 32" gives four values and "24px" gives 24. Text that strtof cannot parse is stepped over
// one character at a time, and an empty string gives an empty list, which callers take as a
// missing attribute.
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

// Consumes its argument: the surface is either returned or freed, so the caller must go on with
// the result alone. A failed conversion gives null.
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
      // Squeezes brightness into a narrow band: black becomes 96 and white about 198. The byte
      // offsets rely on the RGBA32 layout that Rasterise delivers.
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

// The size comes from width and height, or from the last two viewBox numbers when either is
// missing or the width is a percentage: width="100%" with viewBox="0 0 64 32" gives 64 x 32. A
// size that is not positive gives null, because Rasterise divides by it.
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

// Returns a new surface that the caller must free, or null on failure. Decoded pixels are copied
// at their natural size, whatever w and h say.
SDL_Surface* Sprite::Rasterise(int w, int h) {
  ++rasterisations_;
  if (surface_) return SDL_ConvertSurfaceFormat(surface_, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_RWops* rw = SDL_RWFromConstMem(svg_.data(), int(svg_.size()));
  // nanosvg keeps the aspect ratio and fits the smaller scale; a stretched
  // sprite is rasterised at the larger one and scaled down when drawn.
  float k = std::max(float(w) / size.x, float(h) / size.y);
  // Height 0 lets SDL_image derive it from the width. A 100 x 50 picture wanted at 200 x 150 has k
  // = 3 and comes out as 300 x 150, so neither side lacks pixels.
  SDL_Surface* s = IMG_LoadSizedSVG_RW(rw, std::max(1, int(std::lround(size.x * k))), 0);
  SDL_RWclose(rw);
  if (!s) Debug::LogError("SVG \"" + path + "\" could not be rasterised: " + IMG_GetError());
  return ToRgba(s);
}

// The returned pointer is kept alive by the cache, and a later call on this sprite may evict it.
// Decoded pixels keep key 0 and their natural size, so they need one entry per grey state.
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
      // A size first asked for in frame 10 becomes stable when asked for again in frame 11; a
      // second request within frame 10 is not enough.
      stable = it->first < frame;
      it->last = frame;
    }
    if (stable) {
      key = -1;
      pw = ew;
      ph = eh;
    } else {
      float s = std::max({w / size.x, h / size.y, 1e-3f});
      // Rounds the scale up to the next step. A 64 pixel picture drawn at 96 has scale 1.5, whose
      // log2 times 4 is 2.34, so the key is 3, q is 1.68 and the raster is 108 pixels. The small
      // subtraction keeps an exact step, such as scale 2 with key 4, from slipping to the next
      // through rounding.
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
  // Exact sizes share key -1, so they are told apart by width and height; any other key already
  // fixes the size for this picture.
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
  // At most eight textures are kept, and the least recently used one makes room.
  if (cache_.size() >= 8) {
    auto oldest =
        std::min_element(cache_.begin(), cache_.end(), [](auto& a, auto& c) { return a.lastUse < c.lastUse; });
    cache_.erase(oldest);
  }
  cache_.push_back({key, pw, ph, grey, t, uses_});
  return t.get();
}

// The pivot sits at the object's position, so the centre is offset from it: with pivot x 0 and
// width 2 it lies 1 along the object's x axis, or -1 when flipped. The half extents enclose the
// rotated box: 2 x 1 turned by 90 degrees gives 0.5 and 1.
Bounds SpriteRenderer::bounds() const {
  Transform& t = transform();
  Vector3 pos = t.position();
  if (!sprite) return {pos, {0, 0, 0}};
  Vector3 sc = t.lossyScale();
  Vector2 ws = sprite->worldSize();
  float w = ws.x * sc.x, h = ws.y * sc.y;
  float ox = (0.5f - sprite->pivot.x) * w * (flipX ? -1.f : 1.f),
        oy = (0.5f - sprite->pivot.y) * h * (flipY ? -1.f : 1.f);
  float a = t.eulerAngles().z * kDeg2Rad, ca = std::cos(a), sa = std::sin(a);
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
  float z = t.eulerAngles().z, a = z * kDeg2Rad, ca = std::cos(a), sa = std::sin(a);
  Vector3 c{pos.x + ox * ca - oy * sa, pos.y + ox * sa + oy * ca, pos.z};
  // Recording comes before the size and opacity tests, so a record also exists for a picture too
  // small or too transparent to draw.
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
  // A negative scale mirrors the picture just as a flip does, so the two cancel out when both
  // apply.
  view.backend->DrawTexture(tex, {0, 0, 1, 1}, {o.x - pw / 2, o.y - ph / 2, pw, ph}, -z, flipX != (w < 0),
                            flipY != (h < 0), color);
}

namespace {
// Runs during static initialisation, so the loader is registered without an explicit call. The
// .svg comparison is case-sensitive; any other file goes to IMG_Load.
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
  return true;
}();
}  // namespace

NEST_COMPONENT(SpriteRenderer, Renderer) {
  t.Field("sprite", &SpriteRenderer::sprite);
  t.Field("color", &SpriteRenderer::color);
  t.Field("flipX", &SpriteRenderer::flipX);
  t.Field("flipY", &SpriteRenderer::flipY);
}

}  // namespace nest
