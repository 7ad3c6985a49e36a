#include "platform/render_sdl.h"

#include <SDL.h>

#include <atomic>
#include <cmath>

#include "platform/input.h"
#include "platform/log.h"

namespace nest {

namespace {
// Never reused, not even across engine runs, so a texture kept from a backend
// that has gone is told apart by its id.
std::atomic<uint64_t> g_nextBackend{1};
Uint8 ToByte(float f) { return Uint8(std::lround(std::fmin(std::fmax(f, 0.f), 1.f) * 255.f)); }
}  // namespace

RenderBackend::RenderBackend() : id_(g_nextBackend++) {}

void NullBackend::OutputSize(int& w, int& h) {
  w = Screen::width;
  h = Screen::height;
}
void NullBackend::Begin(const DrawRect&, const Color&) {
  current_.clear();
  ++frames_;
}

class SdlTexture final : public Texture {
 public:
  SdlTexture(SdlBackend* owner, SDL_Texture* t) : owner_(owner), tex_(t) { owner_->textures_.insert(this); }
  ~SdlTexture() override {
    if (owner_) {
      owner_->textures_.erase(this);
      SDL_DestroyTexture(tex_);
    }
  }
  void Orphan() {
    SDL_DestroyTexture(tex_);
    tex_ = nullptr;
    owner_ = nullptr;
    backendId = 0;
  }
  SDL_Texture* get() const { return tex_; }

 private:
  SdlBackend* owner_;
  SDL_Texture* tex_;
};

SdlBackend::SdlBackend(SDL_Renderer* r) : renderer_(r) { SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND); }

SdlBackend::~SdlBackend() {
  // Textures may outlive the backend in resource caches; they are emptied
  // here so nothing later touches a destroyed renderer.
  auto all = textures_;
  for (SdlTexture* t : all) t->Orphan();
  textures_.clear();
}

void SdlBackend::OutputSize(int& w, int& h) {
  if (SDL_GetRendererOutputSize(renderer_, &w, &h) != 0) {
    w = Screen::width;
    h = Screen::height;
  }
}

TexturePtr SdlBackend::CreateTexture(SDL_Surface* s) {
  if (!s) return nullptr;
  // In the renderer's own pixel format, so blending needs no conversion.
  SDL_RendererInfo info;
  Uint32 fmt = SDL_PIXELFORMAT_ARGB8888;
  if (SDL_GetRendererInfo(renderer_, &info) == 0 && info.num_texture_formats > 0 &&
      SDL_ISPIXELFORMAT_ALPHA(info.texture_formats[0]))
    fmt = info.texture_formats[0];
  SDL_Surface* conv = s->format->format == fmt ? nullptr : SDL_ConvertSurfaceFormat(s, fmt, 0);
  SDL_Texture* t = SDL_CreateTextureFromSurface(renderer_, conv ? conv : s);
  if (conv) SDL_FreeSurface(conv);
  if (!t) {
    Debug::LogError(std::string("Texture could not be created: ") + SDL_GetError());
    return nullptr;
  }
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  auto p = std::make_shared<SdlTexture>(this, t);
  p->width = s->w;
  p->height = s->h;
  p->backendId = id();
  return p;
}

void SdlBackend::Begin(const DrawRect& c, const Color& bg) {
  SDL_RenderSetClipRect(renderer_, nullptr);
  int ow = 0, oh = 0;
  OutputSize(ow, oh);
  SDL_Rect clip{int(std::lround(c.x)), int(std::lround(c.y)), int(std::lround(c.w)), int(std::lround(c.h))};
  // A blended fill costs milliseconds in the software renderer: clear and
  // fill unblended.
  if (clip.x > 0 || clip.y > 0 || clip.w < ow || clip.h < oh) {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer_, ToByte(bg.r), ToByte(bg.g), ToByte(bg.b), 255);
    SDL_RenderFillRect(renderer_, &clip);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
  } else {
    SDL_SetRenderDrawColor(renderer_, ToByte(bg.r), ToByte(bg.g), ToByte(bg.b), 255);
    SDL_RenderClear(renderer_);
  }
  SDL_RenderSetClipRect(renderer_, &clip);
}

static SDL_Texture* Native(const Texture* t, uint64_t id) {
  if (!t || t->backendId != id) return nullptr;
  return static_cast<const SdlTexture*>(t)->get();
}

void SdlBackend::DrawTexture(const Texture* tex, const DrawRect& src, const DrawRect& dst, float angle, bool flipX,
                             bool flipY, const Color& tint) {
  SDL_FRect d{dst.x, dst.y, dst.w, dst.h};
  SDL_Texture* t = Native(tex, id());
  if (!t) {
    if (tex) return;  // a texture of another backend: not drawable here
    // A plain coloured rectangle. Rotated ones go through geometry.
    if (std::fabs(angle) < 0.01f) {
      SDL_SetRenderDrawColor(renderer_, ToByte(tint.r), ToByte(tint.g), ToByte(tint.b), ToByte(tint.a));
      SDL_RenderFillRectF(renderer_, &d);
      return;
    }
    float cx = dst.x + dst.w / 2, cy = dst.y + dst.h / 2;
    float a = angle * kDeg2Rad, ca = std::cos(a), sa = std::sin(a);
    std::vector<Vertex> v(4);
    const float xs[4] = {-1, 1, 1, -1}, ys[4] = {-1, -1, 1, 1};
    for (int i = 0; i < 4; ++i) {
      float lx = xs[i] * dst.w / 2, ly = ys[i] * dst.h / 2;
      v[size_t(i)] = {cx + lx * ca - ly * sa, cy + lx * sa + ly * ca, tint, 0, 0};
    }
    DrawGeometry(nullptr, v, {0, 1, 2, 0, 2, 3});
    return;
  }
  SDL_SetTextureColorMod(t, ToByte(tint.r), ToByte(tint.g), ToByte(tint.b));
  SDL_SetTextureAlphaMod(t, ToByte(tint.a));
  SDL_Rect s{int(std::lround(src.x * float(tex->width))), int(std::lround(src.y * float(tex->height))),
             int(std::lround(src.w * float(tex->width))), int(std::lround(src.h * float(tex->height)))};
  if (s.w <= 0 || s.h <= 0) return;
  int flip = (flipX ? SDL_FLIP_HORIZONTAL : 0) | (flipY ? SDL_FLIP_VERTICAL : 0);
  if (std::fabs(angle) < 0.01f && !flip)
    SDL_RenderCopyF(renderer_, t, &s, &d);
  else
    SDL_RenderCopyExF(renderer_, t, &s, &d, double(angle), nullptr, SDL_RendererFlip(flip));
}

void SdlBackend::DrawGeometry(const Texture* tex, const std::vector<Vertex>& v, const std::vector<int>& idx) {
  if (v.empty() || idx.empty()) return;
  SDL_Texture* t = Native(tex, id());
  if (tex && !t) return;
  scratch_.resize(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    auto& s = scratch_[i];
    s.position = {v[i].x, v[i].y};
    s.color = {ToByte(v[i].color.r), ToByte(v[i].color.g), ToByte(v[i].color.b), ToByte(v[i].color.a)};
    s.tex_coord = {v[i].u, v[i].v};
  }
  if (t) {
    SDL_SetTextureColorMod(t, 255, 255, 255);
    SDL_SetTextureAlphaMod(t, 255);
  }
  if (SDL_RenderGeometry(renderer_, t, scratch_.data(), int(scratch_.size()), idx.data(), int(idx.size())) != 0) {
    if (!geometryWarned_) Debug::LogWarning(std::string("Geometry not drawn: ") + SDL_GetError());
    geometryWarned_ = true;
  }
}

void SdlBackend::Present() { SDL_RenderPresent(renderer_); }

SDL_Surface* SdlBackend::ReadPixels(const DrawRect& r) {
  SDL_Rect rect{int(std::lround(r.x)), int(std::lround(r.y)), int(std::lround(r.w)), int(std::lround(r.h))};
  if (rect.w <= 0 || rect.h <= 0) return nullptr;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, rect.w, rect.h, 24, SDL_PIXELFORMAT_RGB24);
  if (!s) return nullptr;
  SDL_RenderSetClipRect(renderer_, nullptr);
  if (SDL_RenderReadPixels(renderer_, &rect, SDL_PIXELFORMAT_RGB24, s->pixels, s->pitch) != 0) {
    Debug::LogError(std::string("Could not read the frame: ") + SDL_GetError());
    SDL_FreeSurface(s);
    return nullptr;
  }
  return s;
}

OffscreenTarget::OffscreenTarget(int w, int h) {
  surface_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!surface_) {
    Debug::LogError(std::string("No offscreen surface: ") + SDL_GetError());
    return;
  }
  // A window's surface would go through the video driver (and, offscreen,
  // through Mesa); a plain surface keeps it to SDL's own software renderer.
  renderer_ = SDL_CreateSoftwareRenderer(surface_);
  if (!renderer_) Debug::LogError(std::string("Software renderer unavailable: ") + SDL_GetError());
}

OffscreenTarget::~OffscreenTarget() {
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (surface_) SDL_FreeSurface(surface_);
}

}  // namespace nest
