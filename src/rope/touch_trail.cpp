#include "rope/touch_trail.h"

#include "platform/camera.h"
#include "platform/log.h"
#include "platform/prefs.h"
#include "platform/registry.h"

namespace nest {

int TouchTrail::SkinInUse() {
  int s = PlayerPrefs::GetInt("TrySkin", 9);
  if (s >= 9) s = PlayerPrefs::GetInt("FinalPick", 0);
  return s;
}

void TouchTrail::OnBeginDrag(PointerEventData&) {
  int s = SkinInUse();
  if (s < 0 || size_t(s) >= allTrails.size() || !allTrails[size_t(s)]) {
    // A stored skin this build does not have: draw the first one.
    Debug::LogWarning("No blade for skin " + std::to_string(s));
    s = 0;
    if (allTrails.empty() || !allTrails[0]) return;
  }
  pickTrail = s;
  GameObject& blade = Instantiate(*allTrails[size_t(s)], transform().position(), Quaternion(1, 0, 0, 0));
  bladeObj = Ref<GameObject>(&blade);
  if (Camera* c = Camera::main()) depth = c->WorldToScreenPoint(blade.transform().position());
}

void TouchTrail::OnDrag(PointerEventData& e) {
  GameObject* blade = bladeObj.get();
  Camera* c = Camera::main();
  if (!blade || !c) return;
  blade->transform().SetPosition(c->ScreenToWorldPoint({e.position.x, e.position.y, depth.z}));
}

void TouchTrail::OnEndDrag(PointerEventData&) {
  // Left to fade; a new swipe makes a new blade at once.
  if (GameObject* blade = bladeObj.get()) Destroy(*blade, 0.5f);
}

NEST_COMPONENT(TouchTrail, Behaviour) { t.Field("allTrails", &TouchTrail::allTrails); }

}  // namespace nest
