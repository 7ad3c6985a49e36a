// Fades of sprites, images and texts through the tween manager.
#pragma once
#include "platform/render.h"
#include "platform/tween.h"
#include "platform/ui.h"

namespace nest {

// The lambdas hold a reference to the sprite, so each write lands in r.color.a and leaves red,
// green and blue alone.
inline Tweener DOFade(SpriteRenderer& r, float to, float duration) {
  return Tween::DOFade([&r] { return r.color.a; }, [&r](float a) { r.color.a = a; }, r, to, duration);
}
inline Tweener DOFade(Graphic& g, float to, float duration) {
  return Tween::DOFade([&g] { return g.color.a; }, [&g](float a) { g.color.a = a; }, g, to, duration);
}
// Animates fillAmount through the general Tween::To, which takes the target first, unlike
// Tween::DOFade.
inline Tweener DOFillAmount(Image& i, float to, float duration) {
  return Tween::To(
      i, [&i] { return i.fillAmount; }, [&i](float f) { i.fillAmount = f; }, to, duration);
}

}  // namespace nest
