// The interface toolkit: canvases scaled from a 1080 x 1920 reference,
// rect transforms, images, texts, buttons, and the event system that
// delivers presses, clicks and drags to the element under the pointer.
//
// Interface objects live in screen space: the layout puts each element's
// Transform so that its world position is its pivot in screen pixels
// (origin bottom left), so moving, scaling and rotating tweens on the
// Transform work on interface objects as on any other.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "platform/coroutine.h"
#include "platform/engine.h"
#include "platform/field_codec.h"
#include "platform/object.h"
#include "platform/render.h"

namespace nest {

class Font;
class CanvasScaler;

// Anchors and size of an interface element within its parent's rectangle.
class RectTransform : public Component {
 public:
  Vector2 anchorMin{0.5f, 0.5f}, anchorMax{0.5f, 0.5f};
  Vector2 pivot{0.5f, 0.5f};
  Vector2 sizeDelta{100, 100};
  Vector2 anchoredPosition{0, 0};

  // The rectangle in this element's own units, relative to its pivot
  // (x, y = lower left corner), as of the last layout.
  struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    Vector2 center() const { return {x + width / 2, y + height / 2}; }
    bool Contains(Vector2 p) const { return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height; }
  };
  Rect rect() const { return rect_; }
  // Corners in screen pixels: lower left, upper left, upper right, lower right.
  void GetWorldCorners(Vector3 out[4]) const;

 private:
  friend struct UiLayout;
  Rect rect_;
  Vector3 lastLocal_{0, 0, 0};
  bool laidOut_ = false;
};

enum class RenderMode { ScreenSpaceOverlay };
template <>
struct EnumNames<RenderMode> {
  static constexpr std::array names{"ScreenSpaceOverlay"};
};

class Canvas : public Component {
 public:
  RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
  int sortingOrder = 0;
  // Screen pixels per canvas unit, from the scaler (1 without one).
  float scaleFactor() const { return scaleFactor_; }
  // The canvas size in its own units.
  Vector2 size() const { return size_; }

  void OnEnable() override;
  void OnDisable() override;
  static std::vector<Canvas*> Live();

 private:
  friend struct UiLayout;
  float scaleFactor_ = 1;
  Vector2 size_{0, 0};
  // The elements below this canvas, parents first, found again only when
  // some tree gains or loses an object or a component; with the inputs of
  // each one's last layout, so that an idle frame recomputes nothing.
  struct LayoutNode {
    RectTransform* rt = nullptr;
    Transform* t = nullptr;
    int parent = -1;  // the parent's node; kCanvasRect or kNoRect for none
    bool known = false;
    Vector2 anchorMin{0, 0}, anchorMax{0, 0}, pivot{0, 0}, sizeDelta{0, 0}, anchoredPosition{0, 0};
    RectTransform::Rect parentRect;
  };
  static constexpr int kCanvasRect = -1, kNoRect = -2;
  std::vector<LayoutNode> layout_;
  RectTransform* ownRect_ = nullptr;
  CanvasScaler* scaler_ = nullptr;
  uint64_t layoutVersion_ = UINT64_MAX;
};

enum class ScaleMode { ConstantPixelSize, ScaleWithScreenSize };
template <>
struct EnumNames<ScaleMode> {
  static constexpr std::array names{"ConstantPixelSize", "ScaleWithScreenSize"};
};

class CanvasScaler : public Component {
 public:
  ScaleMode uiScaleMode = ScaleMode::ScaleWithScreenSize;
  Vector2 referenceResolution{1080, 1920};
  // 0 matches the width, 1 the height, between blends them (in log space).
  float matchWidthOrHeight = 0;
  float scaleFactor = 1;  // ConstantPixelSize

  // Screen pixels per canvas unit on a screen of w x h pixels.
  float ScaleFor(float w, float h) const;
};

// Something drawn on a canvas: an image or a text.
class Graphic : public Behaviour {
 public:
  Color color;
  // Hit by the pointer (false: the pointer passes through to what is below).
  bool raycastTarget = true;
  // Hitting it keeps the pointer from the world's colliders.
  bool blocksWorld = true;

  virtual void DrawUi(const struct UiDrawContext&) {}
};

enum class ImageType { Simple, Filled };
enum class FillMethod { Horizontal, Vertical, Radial360 };
template <>
struct EnumNames<ImageType> {
  static constexpr std::array names{"Simple", "Filled"};
};
template <>
struct EnumNames<FillMethod> {
  static constexpr std::array names{"Horizontal", "Vertical", "Radial360"};
};

class Image : public Graphic {
 public:
  std::shared_ptr<Sprite> sprite;
  std::shared_ptr<Sprite> overrideSprite;
  ImageType type = ImageType::Simple;
  FillMethod fillMethod = FillMethod::Horizontal;
  // Horizontal: 0 left, 1 right; vertical: 0 bottom, 1 top; radial: 0 top, 1 right, 2 bottom, 3 left.
  int fillOrigin = 0;
  float fillAmount = 1;
  bool fillClockwise = true;
  bool preserveAspect = false;

  const std::shared_ptr<Sprite>& activeSprite() const { return overrideSprite ? overrideSprite : sprite; }
  void DrawUi(const UiDrawContext&) override;
};

enum class TextAnchor {
  UpperLeft,
  UpperCenter,
  UpperRight,
  MiddleLeft,
  MiddleCenter,
  MiddleRight,
  LowerLeft,
  LowerCenter,
  LowerRight
};
enum class HorizontalWrapMode { Wrap, Overflow };
template <>
struct EnumNames<TextAnchor> {
  static constexpr std::array names{"UpperLeft",   "UpperCenter", "UpperRight",  "MiddleLeft", "MiddleCenter",
                                    "MiddleRight", "LowerLeft",   "LowerCenter", "LowerRight"};
};
template <>
struct EnumNames<HorizontalWrapMode> {
  static constexpr std::array names{"Wrap", "Overflow"};
};

class Text : public Graphic {
 public:
  std::string text;
  // A font resource (assets/fonts); empty picks the face for the text's script.
  std::string font;
  int fontSize = 40;  // canvas units
  TextAnchor alignment = TextAnchor::MiddleCenter;
  HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
  float outlineWidth = 0;  // canvas units; 0 for none
  Color outlineColor{0.29f, 0.18f, 0.1f, 1};

  Text() { raycastTarget = false; }
  void DrawUi(const UiDrawContext&) override;
  void DumpExtra(nlohmann::json& j) const override;
  int renders() const { return renders_; }

 private:
  struct Cache {
    std::string text, font;
    int px = 0, wrap = 0, outline = 0;
    TextAnchor align{};
    Color color, outlineColor;
    bool grey = false;
    uint64_t backend = 0;
    TexturePtr tex;
    bool rtl = false;
  } cache_;
  int renders_ = 0;
};

// One click handler bound in data: {"target": "path", "type": "Menu",
// "op": "StartOnClick", "arg": 1}.
struct PersistentCall {
  Ref<GameObject> target;
  std::string targetPath;
  std::string type;
  std::string op;
  std::shared_ptr<const nlohmann::json> arg;  // shared, so this header needs no JSON
};

template <>
struct FieldCodec<PersistentCall> {
  static void Read(PersistentCall& out, const nlohmann::json& j, LoadContext& ctx, const std::string& field);
  static void Remap(PersistentCall& c, const RemapTable& t) { FieldCodec<Ref<GameObject>>::Remap(c.target, t); }
};

class Button : public Behaviour {
 public:
  bool interactable = true;
  std::vector<PersistentCall> onClick;

  Button() = default;
  // Listeners added by code stay with the original, as do presses.
  Button(const Button& o) : Behaviour(o), interactable(o.interactable), onClick(o.onClick) {}

  // A listener added by code, called after the data-bound handlers while
  // `owner` (the component or object whose code it runs) lives; once the
  // owner is destroyed it is skipped and dropped, so it may use the owner
  // freely.
  void AddListener(const Object& owner, std::function<void()> fn);
  void RemoveAllListeners() { listeners_.clear(); }
  // Runs the click handlers as a press and release would.
  void Click();
  bool pressed() const { return pressed_; }

  void DumpExtra(nlohmann::json& j) const override;

 private:
  friend class UiSystem;
  struct Listener {
    Ref<Object> owner;
    std::function<void()> fn;
  };
  void DropGoneListeners();
  std::vector<Listener> listeners_;
  bool pressed_ = false;
};

struct PointerEventData {
  Vector2 position{0, 0};  // screen pixels, origin bottom left
  Vector2 delta{0, 0};
  Vector2 pressPosition{0, 0};
  int pointerId = 0;
  // The element pressed and the one receiving the drag. The event lives from
  // the press to the release, and either may be destroyed in between: a
  // handler then finds them null.
  Ref<GameObject> pointerPress;
  Ref<GameObject> pointerDrag;
};

// Interface handlers: a component implementing one gets that event when it
// sits on the element under the pointer or on one of its parents.
struct IPointerDownHandler {
  virtual ~IPointerDownHandler() = default;
  virtual void OnPointerDown(PointerEventData&) = 0;
};
struct IPointerUpHandler {
  virtual ~IPointerUpHandler() = default;
  virtual void OnPointerUp(PointerEventData&) = 0;
};
struct IPointerClickHandler {
  virtual ~IPointerClickHandler() = default;
  virtual void OnPointerClick(PointerEventData&) = 0;
};
struct IBeginDragHandler {
  virtual ~IBeginDragHandler() = default;
  virtual void OnBeginDrag(PointerEventData&) = 0;
};
struct IDragHandler {
  virtual ~IDragHandler() = default;
  virtual void OnDrag(PointerEventData&) = 0;
};
struct IEndDragHandler {
  virtual ~IEndDragHandler() = default;
  virtual void OnEndDrag(PointerEventData&) = 0;
};

// The current selected object (the button just pressed). A scene may carry
// an EventSystem object; the state itself is global.
class EventSystem : public Component {
 public:
  static GameObject* currentSelectedGameObject();
  static void SetSelectedGameObject(GameObject* o);
  // Screen pixels the pointer must travel before a drag begins.
  static inline float dragThreshold = 5;
  // The topmost element hit at a screen point, or null.
  static GameObject* RaycastAll(Vector2 screen);
};

// Delivers pointer events to the interface before the world sees them.
class UiSystem final : public EngineSystem {
 public:
  const char* Name() const override { return "Interface"; }
  int Order() const override { return -100; }
  void Boot() override;
  void Shutdown() override;
  void Pointer() override;
  void SceneUnloading(Scene&) override;
  bool ScreenPointOf(GameObject& o, Vector2& out) override;

 private:
  void Press(Vector2 pos);
  void Drag(Vector2 pos);
  void Release(Vector2 pos);
  Ref<GameObject> press_, drag_;
  Ref<Button> pressedButton_;
  bool dragging_ = false;
  bool consumed_ = false;
  bool active_ = false;  // a press is in progress
  PointerEventData data_;
  Vector2 last_{0, 0};
};

struct UiDrawContext {
  const RenderView* view = nullptr;
  GameObject* object = nullptr;
  RectTransform* rt = nullptr;
  bool grey = false;
  Vector2 pressCenter{0, 0};
  float pressScale = 1;
  float canvasScale = 1;  // screen pixels per canvas unit
  // A point in the element's own units (relative to its pivot) to output pixels.
  Vector2 ToOutput(Vector2 local) const;
  // The same in screen pixels (origin bottom left).
  Vector2 ToScreen(Vector2 local) const;
};

namespace ui {
// Lays out every canvas for the current screen size.
void Layout();
// Draws the canvases in sorting order (called by the render system):
// those with a negative sorting order behind the world (backgrounds), the
// others over it. The one-pass form lays out and draws both.
void DrawInterface(const RenderView& view);
// One pass; the pass behind the world lays the canvases out first.
void DrawInterface(const RenderView& view, bool behindWorld);
}  // namespace ui

}  // namespace nest
