// World drawing: sprites, polylines, trails and particles, drawn through the
// main camera in sorting-layer order, then the interface. This header brings
// every kind of renderer; a file that needs only one includes its own header.
#pragma once
#include <memory>
#include <string>

#include "platform/engine.h"
#include "platform/render_backend.h"
#include "platform/render_base.h"
#include "platform/render_particles.h"
#include "platform/render_sprite.h"
#include "platform/render_strip.h"

namespace nest {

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
  // The last frame's view: its content area and scales (its camera and
  // backend were that frame's own and are cleared after it).
  const RenderView& view() const { return view_; }
  // Renders the current state with the software renderer offscreen (or the
  // window's renderer when one is in use) and writes a PNG.
  bool Screenshot(const std::string& file);

  // Off in a headless tool that never looks at a frame (the solver): the
  // interface is still laid out every frame, nothing is drawn. On at boot.
  static inline bool drawFrames = true;

 private:
  std::unique_ptr<RenderBackend> backend_;
  RenderView view_;
};

}  // namespace nest
