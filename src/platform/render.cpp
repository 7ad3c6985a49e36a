/*
 * Draws each frame from a per-run list of enabled renderers. DrawFrame fills the view from the
 * backend's size and the main camera, then draws an interface pass, the sorted world and a second
 * interface pass. Render presents the result, while Screenshot reads it back into a PNG without
 * presenting. The view's camera and backend are set only while a frame is being drawn.
 */
#include "platform/render.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/boot_state.h"
#include "platform/camera.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/render_sdl.h"
#include "platform/resources.h"
#include "platform/ui.h"

namespace nest {

// ---------------------------------------------------------------- sorting layers

namespace {
// For one engine run.
struct RenderState {
  std::vector<std::string> layers{"Default"};
  std::set<std::string> unknownLayers;  // each warned about once
  std::vector<Renderer*> live;          // switched on, in that order
};
RenderState& S() { return BootState<RenderState>(); }
}  // namespace

// An unknown name falls back to the index of "Default". The recursive call ends because SetLayers
// keeps "Default" in every list it stores.
int SortingLayer::IndexOf(const std::string& name) {
  auto& v = S().layers;
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i] == name) return int(i);
  if (S().unknownLayers.insert(name).second)
    Debug::LogWarning("Unknown sorting layer \"" + name + "\"; drawn with \"Default\"");
  return IndexOf("Default");
}
void SortingLayer::SetLayers(std::vector<std::string> names) {
  // A list without "Default" gets it in front, so {"Back", "Front"} gives Default 0, Back 1 and
  // Front 2. A list that names it keeps its place.
  if (std::find(names.begin(), names.end(), "Default") == names.end()) names.insert(names.begin(), "Default");
  S().layers = std::move(names);
  S().unknownLayers.clear();
}
const std::vector<std::string>& SortingLayer::Layers() { return S().layers; }

// ---------------------------------------------------------------- view

Vector2 RenderView::ScreenToOutput(const Vector2& s) const {
  // Logical y grows upwards and output y downwards, hence the subtraction. With a height of 1000,
  // a scale of 0.5 and content at (10, 0), the point (100, 1000) lands on (60, 0) and (100, 0) on
  // (60, 500).
  return {content.x + s.x * scale, content.y + (float(Screen::height) - s.y) * scale};
}
Vector2 RenderView::ToOutput(const Vector3& w) const {
  if (!camera) return {0, 0};
  Vector3 s = camera->WorldToScreenPoint(w);
  return ScreenToOutput({s.x, s.y});
}

// The smaller of the two ratios makes the whole screen fit. A 900 x 1600 screen in a 1920 x 1080
// output has ratios 2.13 and 0.675, so the content is 607.5 x 1080 at x = floor(656.25) = 656.
DrawRect LetterboxRect(int w, int h) {
  float sw = float(std::max(1, Screen::width)), sh = float(std::max(1, Screen::height));
  float s = std::min(float(w) / sw, float(h) / sh);
  float cw = sw * s, ch = sh * s;
  return {std::floor((float(w) - cw) / 2), std::floor((float(h) - ch) / 2), cw, ch};
}

// ---------------------------------------------------------------- renderers

void Renderer::OnEnable() { S().live.push_back(this); }
void Renderer::OnDisable() { std::erase(S().live, this); }
const std::vector<Renderer*>& Renderer::Live() { return S().live; }
Bounds Renderer::bounds() const { return {transform().position(), {0, 0, 0}}; }

// ---------------------------------------------------------------- system

NEST_SYSTEM(RenderSystem);

RenderSystem& RenderSystem::Get() { return *Engine::System<RenderSystem>(); }

void RenderSystem::Boot() {
  drawFrames = true;
  // A backend set before Boot is kept.
  if (!backend_) backend_ = std::make_unique<NullBackend>();
  std::vector<std::string> layers{"Default"};
  if (auto text = Resources::ReadFile(Resources::AssetRoot() + "/config/sorting_layers.json")) {
    try {
      auto j = nlohmann::json::parse(*text);
      // Assigned only once parsing and conversion have both succeeded, so a malformed file leaves
      // just "Default".
      layers = j.get<std::vector<std::string>>();
    } catch (const std::exception& e) {
      Debug::LogError(std::string("config/sorting_layers.json is malformed: ") + e.what());
    }
  }
  SortingLayer::SetLayers(layers);
}

void RenderSystem::Shutdown() { backend_ = std::make_unique<NullBackend>(); }

void RenderSystem::SetBackend(std::unique_ptr<RenderBackend> b) {
  // Null selects the null backend, because backend() dereferences the pointer unchecked.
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
    // orthographicSize is half the visible height in world units. A height of 1600 at scale 0.5
    // with size 5 gives 800 / 10 = 80 pixels per unit; the lower bound avoids dividing by zero.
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
    // The list position breaks the last tie. std::sort is not stable, so without it renderers with
    // equal keys could swap places between frames.
    std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
      if (a.layer != b.layer) return a.layer < b.layer;
      if (a.order != b.order) return a.order < b.order;
      if (a.z != b.z) return a.z > b.z;  // farther from the camera first
      return a.seq < b.seq;
    });
    // The items hold raw pointers, so a Draw must not destroy other renderers.
    for (auto& it : items) {
      Renderer* r = it.r;
      Engine::SafeCall("Render", [&] { r->Draw(view_); });
    }
  }
  ui::DrawInterface(view_, false);
  // The camera and backend hold for this frame only: either may be gone by
  // the next (a scene change, a screenshot's own backend).
  view_.camera = nullptr;
  view_.backend = nullptr;
}

void RenderSystem::Render() {
  if (!drawFrames) {
    ui::Layout();
    return;
  }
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
    // The backend in use is set aside because DrawFrame draws to backend_. Putting it back
    // destroys the temporary one, and that happens before target goes out of scope and takes the
    // renderer with it.
    auto saved = std::move(backend_);
    backend_ = std::make_unique<SdlBackend>(target.renderer());
    DrawFrame();
    // DrawFrame clears the view's camera and backend but leaves content, which still gives the
    // area to read.
    shot = backend_->ReadPixels(view_.content);
    backend_ = std::move(saved);
  }
  if (!shot) return false;
  bool ok = IMG_SavePNG(shot, file.c_str()) == 0;
  if (!ok) Debug::LogError("Could not write the screenshot \"" + file + "\": " + IMG_GetError());
  SDL_FreeSurface(shot);
  return ok;
}

NEST_COMPONENT(Renderer, Component) {
  t.Field("sortingLayerName", &Renderer::sortingLayerName);
  t.Field("sortingOrder", &Renderer::sortingOrder);
}

}  // namespace nest
