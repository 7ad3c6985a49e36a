// What animation clips can key on sprites, images and texts.
#include "platform/animator.h"
#include "platform/render.h"
#include "platform/resources.h"
#include "platform/ui.h"

namespace nest {
namespace {

using AP = AnimationProperties;

// Initialising this constant runs the registrations, so no other code has to call them. Each
// setter looks its component up on every call and does nothing if the object has none.
const bool g_properties = [] {
  // "opacity" and "sprite" act on whichever picture the object has.
  AP::RegisterFloat("opacity", [](GameObject& o, float a) {
    if (auto* r = o.GetComponent<SpriteRenderer>()) r->color.a = a;
    // Fades every Graphic on the object, whereas "Image.color.a" and "Text.color.a" reach one
    // component of their own type.
    for (auto* g : o.GetComponents<Graphic>()) g->color.a = a;
  });
  AP::RegisterString("sprite", [](GameObject& o, const std::string& path) {
    // An empty path removes the picture by setting a null sprite. The sprite is loaded once and
    // shared by both components.
    auto s = path.empty() ? nullptr : Resources::Load<Sprite>(path);
    if (auto* r = o.GetComponent<SpriteRenderer>()) r->sprite = s;
    if (auto* i = o.GetComponent<Image>()) i->sprite = s;
  });
  AP::RegisterFloat("SpriteRenderer.color.a", [](GameObject& o, float a) {
    if (auto* r = o.GetComponent<SpriteRenderer>()) r->color.a = a;
  });
  AP::RegisterFloat("Image.color.a", [](GameObject& o, float a) {
    if (auto* i = o.GetComponent<Image>()) i->color.a = a;
  });
  AP::RegisterFloat("Text.color.a", [](GameObject& o, float a) {
    if (auto* t = o.GetComponent<Text>()) t->color.a = a;
  });
  AP::RegisterFloat("Image.fillAmount", [](GameObject& o, float f) {
    if (auto* i = o.GetComponent<Image>()) i->fillAmount = f;
  });
  AP::RegisterBool("SpriteRenderer.enabled", [](GameObject& o, bool e) {
    if (auto* r = o.GetComponent<SpriteRenderer>()) r->SetEnabled(e);
  });
  return true;
}();

}  // namespace
}  // namespace nest
