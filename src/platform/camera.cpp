/*
 * Tracks the enabled cameras in a per-run list and converts between screen pixels and world units.
 * Both conversions pass through a range of -1 to 1 across the screen, scaled by the view's half
 * height and half width; only the camera's position counts, not its rotation.
 */
#include "platform/camera.h"

#include <algorithm>
#include <vector>

#include "platform/boot_state.h"
#include "platform/input.h"
#include "platform/registry.h"

namespace nest {

namespace {
// The cameras switched on in this engine run, in that order.
struct Cameras {
  std::vector<Camera*> live;
};
std::vector<Camera*>& live() { return BootState<Cameras>().live; }
}  // namespace

void Camera::OnEnable() { live().push_back(this); }
void Camera::OnDisable() { std::erase(live(), this); }

// Switching a camera off and on moves it to the end of the list, so another tagged one may then
// win.
Camera* Camera::main() {
  for (Camera* c : live())
    if (c->CompareTag("MainCamera")) return c;
  return nullptr;
}

float Camera::aspect() const { return Screen::height > 0 ? float(Screen::width) / float(Screen::height) : 1.f; }

Vector3 Camera::ScreenToWorldPoint(const Vector3& s) const {
  Vector3 c = transform().position();
  float h = orthographicSize, w = orthographicSize * aspect();
  // On a screen 800 wide, pixel 600 gives 600 / 800 * 2 - 1 = 0.5.
  float nx = Screen::width > 0 ? s.x / float(Screen::width) * 2 - 1 : 0;
  float ny = Screen::height > 0 ? s.y / float(Screen::height) * 2 - 1 : 0;
  return {c.x + nx * w, c.y + ny * h, c.z + s.z};
}

Vector3 Camera::WorldToScreenPoint(const Vector3& p) const {
  Vector3 c = transform().position();
  float h = orthographicSize, w = orthographicSize * aspect();
  float nx = w != 0 ? (p.x - c.x) / w : 0;
  float ny = h != 0 ? (p.y - c.y) / h : 0;
  return {(nx + 1) * 0.5f * float(Screen::width), (ny + 1) * 0.5f * float(Screen::height), p.z - c.z};
}

NEST_COMPONENT(Camera, Component) {
  t.Field("orthographic", &Camera::orthographic);
  t.Field("orthographicSize", &Camera::orthographicSize);
  t.Field("backgroundColor", &Camera::backgroundColor);
  t.Field("depth", &Camera::depth);
}

}  // namespace nest
