/*
 * Queues a frame's drawing as commands and issues them to SDL only when the frame is presented or
 * read back. Begin opens a frame, DrawTexture and DrawGeometry append to it, and Present skips the
 * work when the queue equals the frame last shown. Textures and their backend know each other, so
 * whichever goes first detaches from the other. The null backend's frame handling and the
 * offscreen software target are here too.
 */
#include "platform/render_sdl.h"

#include <SDL.h>

#include <atomic>
#include <cmath>
#include <cstring>

#include "platform/input.h"
#include "platform/log.h"

namespace nest {

namespace {
// Never reused, not even across engine runs, so a texture kept from a backend
// that has gone is told apart by its id.
std::atomic<uint64_t> g_nextBackend{1};
// Serials identify textures when frames are compared. A pointer would not do, since a new texture
// can get the address of a freed one.
std::atomic<uint64_t> g_nextTexture{1};
// Clamps to 0..1 before scaling, so 1.5 gives 255 and 0.5 gives 128. A NaN becomes 0, because fmax
// returns its other argument.
Uint8 ToByte(float f) { return Uint8(std::lround(std::fmin(std::fmax(f, 0.f), 1.f) * 255.f)); }
}  // namespace

// Ids start at 1, which leaves 0 for textures that have no backend.
RenderBackend::RenderBackend() : id_(g_nextBackend++) {}

// The logical size is the output size here, so letterboxing gives a scale of 1 and no bars.
void NullBackend::OutputSize(int& w, int& h) {
  w = Screen::width;
  h = Screen::height;
}
void NullBackend::Begin(const DrawRect&, const Color&) {
  current_.clear();
  ++frames_;
}

// A texture that enters itself in its owner's set. If the texture goes first it leaves the set and
// hands its SDL texture to Retire; if the backend goes first, Orphan empties it and the destructor
// has nothing left to do.
class SdlTexture final : public Texture {
 public:
  SdlTexture(SdlBackend* owner, SDL_Texture* t) : owner_(owner), tex_(t), serial_(g_nextTexture++) {
    owner_->textures_.insert(this);
  }
  ~SdlTexture() override {
    if (owner_) {
      owner_->textures_.erase(this);
      owner_->Retire(tex_);
    }
  }
  void Orphan() {
    SDL_DestroyTexture(tex_);
    tex_ = nullptr;
    owner_ = nullptr;
    backendId = 0;
  }
  SDL_Texture* get() const { return tex_; }
  uint64_t serial() const { return serial_; }

 private:
  SdlBackend* owner_;
  SDL_Texture* tex_;
  uint64_t serial_;
};

// The blend mode set here applies to fills; each texture gets its own in CreateTexture. The
// renderer is not owned and must outlive the backend.
SdlBackend::SdlBackend(SDL_Renderer* r) : renderer_(r) { SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND); }

SdlBackend::~SdlBackend() {
  // Textures may outlive the backend in resource caches; they are emptied
  // here so nothing later touches a destroyed renderer.
  auto all = textures_;
  for (SdlTexture* t : all) t->Orphan();
  textures_.clear();
  EmptyGraveyard();
}

// Textures are compared by serial, not by pointer. A field added to Command that affects the
// picture must be compared here too, or Present would skip a frame that looks different.
bool SdlBackend::Command::operator==(const Command& o) const {
  auto rect = [](const SDL_Rect& x, const SDL_Rect& y) { return x.x == y.x && x.y == y.y && x.w == y.w && x.h == y.h; };
  auto frect = [](const SDL_FRect& x, const SDL_FRect& y) {
    return x.x == y.x && x.y == y.y && x.w == y.w && x.h == y.h;
  };
  return kind == o.kind && r == o.r && g == o.g && b == o.b && a == o.a && flip == o.flip && serial == o.serial &&
         rect(src, o.src) && rect(clip, o.clip) && frect(dst, o.dst) && angle == o.angle && outW == o.outW &&
         outH == o.outH && first == o.first && count == o.count && firstIndex == o.firstIndex &&
         indexCount == o.indexCount;
}

bool SdlBackend::Frame::operator==(const Frame& o) const {
  // Vertices compared as bytes: SDL_Vertex is floats and bytes without
  // padding, and a NaN that would compare unequal as a float only costs a
  // redraw.
  static_assert(sizeof(SDL_Vertex) == 20);
  // The sizes must match before memcmp reads both buffers, and the empty case is split off because
  // data() may then be null.
  return commands == o.commands && indices == o.indices && vertices.size() == o.vertices.size() &&
         (vertices.empty() ||
          std::memcmp(vertices.data(), o.vertices.data(), vertices.size() * sizeof(SDL_Vertex)) == 0);
}

void SdlBackend::Retire(SDL_Texture* t) {
  if (!t) return;
  // Once executed, or with nothing queued, no command will use the texture again. The frame last
  // shown doesn't count: it is only compared, never replayed.
  if (queued_.commands.empty() || executed_)
    SDL_DestroyTexture(t);
  else
    graveyard_.push_back(t);  // the queued frame still draws it
}

void SdlBackend::EmptyGraveyard() {
  for (SDL_Texture* t : graveyard_) SDL_DestroyTexture(t);
  graveyard_.clear();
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
  // The first format listed is used only if it has alpha, since otherwise transparency would be
  // lost; ARGB8888 is the fallback.
  if (SDL_GetRendererInfo(renderer_, &info) == 0 && info.num_texture_formats > 0 &&
      SDL_ISPIXELFORMAT_ALPHA(info.texture_formats[0]))
    fmt = info.texture_formats[0];
  SDL_Surface* conv = s->format->format == fmt ? nullptr : SDL_ConvertSurfaceFormat(s, fmt, 0);
  // If the conversion failed, conv is null and SDL gets the original surface.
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
  // Native accepts a texture by this id, so it must be set before the texture is drawn.
  p->backendId = id();
  return p;
}

void SdlBackend::Begin(const DrawRect& c, const Color& bg) {
  // A frame begun before the last was presented replaces it.
  queued_.clear();
  executed_ = false;
  // The queue that could still need these textures has just been cleared.
  EmptyGraveyard();
  Command cmd;
  cmd.kind = Command::Start;
  // The output size is stored in the command so that a resize makes the frame differ, even where
  // the content rectangle stays the same.
  OutputSize(cmd.outW, cmd.outH);
  cmd.clip = {int(std::lround(c.x)), int(std::lround(c.y)), int(std::lround(c.w)), int(std::lround(c.h))};
  cmd.r = ToByte(bg.r);
  cmd.g = ToByte(bg.g);
  cmd.b = ToByte(bg.b);
  cmd.a = 255;
  queued_.commands.push_back(cmd);
}

// The id check is what makes the cast valid: ids are unique, and a matching one means this backend
// created the texture as an SdlTexture. Orphaned textures have id 0 and are refused.
static const SdlTexture* Native(const Texture* t, uint64_t id) {
  if (!t || t->backendId != id) return nullptr;
  return static_cast<const SdlTexture*>(t);
}

void SdlBackend::DrawTexture(const Texture* tex, const DrawRect& src, const DrawRect& dst, float angle, bool flipX,
                             bool flipY, const Color& tint) {
  Command cmd;
  cmd.dst = {dst.x, dst.y, dst.w, dst.h};
  cmd.r = ToByte(tint.r);
  cmd.g = ToByte(tint.g);
  cmd.b = ToByte(tint.b);
  cmd.a = ToByte(tint.a);
  const SdlTexture* st = Native(tex, id());
  if (!st) {
    if (tex) return;  // a texture of another backend: not drawable here
    // A plain coloured rectangle. Rotated ones go through geometry.
    if (std::fabs(angle) < 0.01f) {
      cmd.kind = Command::FillRect;
      queued_.commands.push_back(cmd);
      return;
    }
    float cx = dst.x + dst.w / 2, cy = dst.y + dst.h / 2;
    float a = angle * kDeg2Rad, ca = std::cos(a), sa = std::sin(a);
    std::vector<Vertex> v(4);
    const float xs[4] = {-1, 1, 1, -1}, ys[4] = {-1, -1, 1, 1};
    for (int i = 0; i < 4; ++i) {
      float lx = xs[i] * dst.w / 2, ly = ys[i] * dst.h / 2;
      // With y pointing down, this rotation turns clockwise. For a 4 x 2 rectangle at 90 degrees
      // the top right corner (2, -1) moves to (1, 2), which is the bottom right.
      v[size_t(i)] = {cx + lx * ca - ly * sa, cy + lx * sa + ly * ca, tint, 0, 0};
    }
    DrawGeometry(nullptr, v, {0, 1, 2, 0, 2, 3});
    return;
  }
  cmd.tex = st->get();
  cmd.serial = st->serial();
  // Turns fractions into whole texels: 0.25 of a 128-wide texture is 32. A part that rounds to
  // nothing is dropped below.
  cmd.src = {int(std::lround(src.x * float(tex->width))), int(std::lround(src.y * float(tex->height))),
             int(std::lround(src.w * float(tex->width))), int(std::lround(src.h * float(tex->height)))};
  if (cmd.src.w <= 0 || cmd.src.h <= 0) return;
  cmd.flip = Uint8((flipX ? SDL_FLIP_HORIZONTAL : 0) | (flipY ? SDL_FLIP_VERTICAL : 0));
  cmd.angle = angle;
  // Plain copies are kept apart because Execute may snap them to the texture's own size, which it
  // doesn't do for rotated or flipped ones.
  cmd.kind = std::fabs(angle) < 0.01f && !cmd.flip ? Command::Copy : Command::CopyEx;
  queued_.commands.push_back(cmd);
}

void SdlBackend::DrawGeometry(const Texture* tex, const std::vector<Vertex>& v, const std::vector<int>& idx) {
  if (v.empty() || idx.empty()) return;
  const SdlTexture* st = Native(tex, id());
  if (tex && !st) return;
  Command cmd;
  cmd.kind = Command::Geometry;
  if (st) {
    cmd.tex = st->get();
    cmd.serial = st->serial();
  }
  // Offsets are stored instead of pointers, since the shared vectors may reallocate as more
  // geometry arrives. The indices stay relative to this command's first vertex, and Execute passes
  // SDL a vertex pointer moved on by the same offset.
  cmd.first = queued_.vertices.size();
  cmd.count = v.size();
  cmd.firstIndex = queued_.indices.size();
  cmd.indexCount = idx.size();
  for (const Vertex& x : v) {
    SDL_Vertex s;
    s.position = {x.x, x.y};
    s.color = {ToByte(x.color.r), ToByte(x.color.g), ToByte(x.color.b), ToByte(x.color.a)};
    s.tex_coord = {x.u, x.v};
    queued_.vertices.push_back(s);
  }
  queued_.indices.insert(queued_.indices.end(), idx.begin(), idx.end());
  queued_.commands.push_back(cmd);
}

void SdlBackend::Execute(const Frame& f) {
  for (const Command& c : f.commands) {
    switch (c.kind) {
      case Command::Start: {
        // Lifts the clip left by the previous frame, which would otherwise cut the background
        // fill.
        SDL_RenderSetClipRect(renderer_, nullptr);
        const SDL_Rect& clip = c.clip;
        // A blended fill costs milliseconds in the software renderer: clear
        // and fill unblended.
        if (clip.x > 0 || clip.y > 0 || clip.w < c.outW || clip.h < c.outH) {
          SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
          SDL_RenderClear(renderer_);
          SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
          SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, 255);
          SDL_RenderFillRect(renderer_, &clip);
          SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
        } else {
          SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, 255);
          SDL_RenderClear(renderer_);
        }
        // From here on, drawing that reaches past the content can't cover the bars.
        SDL_RenderSetClipRect(renderer_, &clip);
        break;
      }
      case Command::FillRect:
        SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
        SDL_RenderFillRectF(renderer_, &c.dst);
        break;
      case Command::Copy:
      case Command::CopyEx:
        // Colour and alpha modulation stay on the texture after a draw, so they are set again for
        // each copy.
        SDL_SetTextureColorMod(c.tex, c.r, c.g, c.b);
        SDL_SetTextureAlphaMod(c.tex, c.a);
        // A copy within a pixel of its texture's own size is drawn at that
        // size, about the same centre: the software renderer then blends
        // 1:1 instead of stretching (half a busy frame's time), and the
        // picture moves by under half a pixel.
        if (c.kind == Command::Copy) {
          SDL_FRect d = c.dst;
          if (std::fabs(d.w - float(c.src.w)) < 1 && std::fabs(d.h - float(c.src.h)) < 1) {
            // Shifting by half the difference keeps the centre. With x = 10, a width of 50.6 and a
            // source 50 wide, x becomes 10.3 and the centre stays at 35.3.
            d.x += (d.w - float(c.src.w)) / 2;
            d.y += (d.h - float(c.src.h)) / 2;
            d.w = float(c.src.w);
            d.h = float(c.src.h);
          }
          SDL_RenderCopyF(renderer_, c.tex, &c.src, &d);
        } else
          SDL_RenderCopyExF(renderer_, c.tex, &c.src, &c.dst, double(c.angle), nullptr, SDL_RendererFlip(c.flip));
        break;
      case Command::Geometry:
        if (c.tex) {
          // Resets the modulation an earlier copy may have left, because the vertices already
          // carry their colour.
          SDL_SetTextureColorMod(c.tex, 255, 255, 255);
          SDL_SetTextureAlphaMod(c.tex, 255);
        }
        if (SDL_RenderGeometry(renderer_, c.tex, f.vertices.data() + c.first, int(c.count),
                               f.indices.data() + c.firstIndex, int(c.indexCount)) != 0) {
          // Warns once per backend, as a failing draw would probably fail again every frame.
          if (!geometryWarned_) Debug::LogWarning(std::string("Geometry not drawn: ") + SDL_GetError());
          geometryWarned_ = true;
        }
        break;
    }
  }
}

void SdlBackend::Present() {
  // An unchanged frame is neither drawn nor presented, so the window keeps its picture. The first
  // frame and a forced redraw always go through.
  bool unchanged = haveShown_ && !forceRedraw_ && queued_ == shown_;
  if (unchanged) {
    ++skipped_;
  } else {
    // ReadPixels may already have drawn this frame; drawing it again would blend translucent parts
    // twice.
    if (!executed_) Execute(queued_);
    SDL_RenderPresent(renderer_);
    // Makes the frame just presented the one to compare with next, without copying its vectors.
    std::swap(shown_, queued_);
    haveShown_ = true;
    forceRedraw_ = false;
    ++presented_;
  }
  queued_.clear();
  executed_ = false;
  EmptyGraveyard();
}

SDL_Surface* SdlBackend::ReadPixels(const DrawRect& r) {
  SDL_Rect rect{int(std::lround(r.x)), int(std::lround(r.y)), int(std::lround(r.w)), int(std::lround(r.h))};
  if (rect.w <= 0 || rect.h <= 0) return nullptr;
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, rect.w, rect.h, 24, SDL_PIXELFORMAT_RGB24);
  if (!s) return nullptr;
  if (!executed_) Execute(queued_);  // a frame is read before (or without) being presented
  // Tells Present not to draw the frame again, and lets Retire destroy textures at once.
  executed_ = true;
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

// The renderer draws into the surface, so it has to go first.
OffscreenTarget::~OffscreenTarget() {
  if (renderer_) SDL_DestroyRenderer(renderer_);
  if (surface_) SDL_FreeSurface(surface_);
}

}  // namespace nest
