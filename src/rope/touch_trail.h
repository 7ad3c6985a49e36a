// The blade that follows the player's swipe, in the skin in use.
#pragma once
#include <vector>

#include "platform/coroutine.h"
#include "platform/ui.h"

namespace nest {

class TouchTrail : public Behaviour, public IBeginDragHandler, public IDragHandler, public IEndDragHandler {
 public:
  std::vector<Ref<GameObject>> allTrails;
  Ref<GameObject> bladeObj;
  Vector3 depth{0, 0, 0};
  int pickTrail = 0;

  void OnBeginDrag(PointerEventData& e) override;
  void OnDrag(PointerEventData& e) override;
  void OnEndDrag(PointerEventData& e) override;

  // The skin of the next swipe: a pending trial skin, else the one picked in the shop.
  static int SkinInUse();
};

}  // namespace nest
