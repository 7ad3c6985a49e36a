/*
 * Lays out, draws and hit-tests the interface under the enabled canvases. Layout turns anchors
 * into local positions and rectangles in canvas units and must run before drawing or picking,
 * which both read the results. Drawing walks the object tree from parent to child; picking
 * searches the same order backwards, so what was drawn last is hit first. The pointer code follows
 * one press from button down to button up and ends it in Button::Click or a click handler. It
 * holds its objects through Refs, because handlers may destroy them at each step.
 */
#include "platform/ui.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "platform/boot_state.h"
#include "platform/data.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace nest {

// ---------------------------------------------------------------- canvases

namespace {
// For one engine run.
struct UiState {
  // Raw pointers: an entry leaves the list only through Canvas::OnDisable, so a canvas has to be
  // disabled before it is destroyed.
  std::vector<Canvas*> canvases;  // switched on, in that order
  Ref<GameObject> selected;
};
std::vector<Canvas*>& liveCanvases() { return BootState<UiState>().canvases; }
Ref<GameObject>& selected() { return BootState<UiState>().selected; }
// The threshold is static and would otherwise carry a changed value over into the next run.
NEST_BOOT_RESET(EventSystem::dragThreshold = 5);

const Color kGrey{0.69f, 0.69f, 0.69f, 0.6f};  // #B0B0B0 at 60 %

// With includeSelf false this tells whether a canvas is nested. Nested canvases are laid out and
// drawn as ordinary elements of the outer one, so callers skip them as roots.
bool UnderCanvas(const GameObject& o, bool includeSelf) {
  for (const GameObject* p = includeSelf ? &o : o.parentObject(); p; p = p->parentObject())
    if (auto* c = p->GetComponent<Canvas>(); c && c->enabled()) return true;
  return false;
}

// The first enabled component of type T on this object or a parent.
template <class T>
T* FindUp(GameObject* o, GameObject** owner = nullptr) {
  for (; o; o = o->parentObject())
    for (auto& c : o->components()) {
      if (!c->enabled() || !c->IsAlive()) continue;
      // T may be a handler interface that is not itself a component type; the dynamic_cast crosses
      // over to it.
      if (auto* t = dynamic_cast<T*>(c.get())) {
        // Written only on a hit; otherwise the caller's value stays.
        if (owner) *owner = o;
        return t;
      }
    }
  return nullptr;
}
}  // namespace

void Canvas::OnEnable() { liveCanvases().push_back(this); }
void Canvas::OnDisable() { std::erase(liveCanvases(), this); }
std::vector<Canvas*> Canvas::Live() {
  auto v = liveCanvases();
  // Lowest order first, which is the drawing order. The stable sort leaves canvases of equal order
  // as they were switched on. It works on a copy, so the shared list keeps that order.
  std::stable_sort(v.begin(), v.end(), [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
  return v;
}

float CanvasScaler::ScaleFor(float w, float h) const {
  if (uiScaleMode == ScaleMode::ConstantPixelSize) return scaleFactor > 0 ? scaleFactor : 1;
  // Zero or negative sizes have no usable logarithm, so the scale falls back to 1.
  if (referenceResolution.x <= 0 || referenceResolution.y <= 0 || w <= 0 || h <= 0) return 1;
  float m = std::clamp(matchWidthOrHeight, 0.f, 1.f);
  // Mixing the logarithms lets opposite deviations cancel: a screen twice as wide and half as high
  // as the reference gives 1 and -1, and a match of 0.5 yields 2^0 = 1, where a plain average
  // would give 1.25.
  float lw = std::log2(w / referenceResolution.x), lh = std::log2(h / referenceResolution.y);
  return std::exp2(lw + (lh - lw) * m);
}

// Bottom left, top left, top right, bottom right. The rectangle comes from the last layout, so the
// corners are only as fresh as that.
void RectTransform::GetWorldCorners(Vector3 out[4]) const {
  const Transform& t = transform();
  out[0] = t.TransformPoint({rect_.x, rect_.y, 0});
  out[1] = t.TransformPoint({rect_.x, rect_.y + rect_.height, 0});
  out[2] = t.TransformPoint({rect_.x + rect_.width, rect_.y + rect_.height, 0});
  out[3] = t.TransformPoint({rect_.x + rect_.width, rect_.y, 0});
}

// ---------------------------------------------------------------- layout

namespace {
bool SameRect(const RectTransform::Rect& a, const RectTransform::Rect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
}  // namespace

struct UiLayout {
  using Node = Canvas::LayoutNode;

  // Adds a parent before its children, so a parent's index is below theirs and Root can place all
  // nodes in one forward pass. Children of an object without a RectTransform get kNoRect, not the
  // nearest rectangle further up.
  static void Collect(Canvas& c, GameObject& o, int parent) {
    int mine = Canvas::kNoRect;
    if (auto* rt = o.GetComponent<RectTransform>()) {
      // Kept as an index because the vector may reallocate while children are added.
      mine = int(c.layout_.size());
      Canvas::LayoutNode& n = c.layout_.emplace_back();
      n.rt = rt;
      n.t = &o.transform();
      n.parent = parent;
    }
    for (auto& ch : o.children()) Collect(c, *ch, mine);
  }

  static void Rebuild(Canvas& c) {
    c.layout_.clear();
    c.ownRect_ = c.GetComponent<RectTransform>();
    c.scaler_ = c.GetComponent<CanvasScaler>();
    for (auto& ch : c.gameObject().children()) Collect(c, *ch, Canvas::kCanvasRect);
    // The component pointers collected above are used until this version differs from the current
    // one.
    c.layoutVersion_ = GameObject::structureVersion();
  }

  static void Place(Node& n, const RectTransform::Rect& parent) {
    RectTransform& rt = *n.rt;
    Transform& t = *n.t;
    // Nothing that decides the rect has changed: recomputing would give the
    // same bits, so leave it.
    if (n.known && rt.laidOut_ && t.localPosition == rt.lastLocal_ && rt.anchoredPosition == n.anchoredPosition &&
        rt.sizeDelta == n.sizeDelta && rt.anchorMin == n.anchorMin && rt.anchorMax == n.anchorMax &&
        rt.pivot == n.pivot && SameRect(parent, n.parentRect))
      return;
    // A move of the Transform since the last layout (a tween, game code)
    // moves the element.
    if (rt.laidOut_) {
      // If the element was laid out at x = 100 and a tween has since put it at 120,
      // anchoredPosition.x grows by 20, so the formula below arrives at 120 instead of pulling it
      // back.
      Vector3 d = t.localPosition - rt.lastLocal_;
      rt.anchoredPosition += Vector2(d.x, d.y);
    }
    Vector2 pmin{parent.x, parent.y}, psz{parent.width, parent.height};
    // For a parent from -400 with width 800, anchors 0 and 1, sizeDelta -20 and pivot 0.5, the
    // anchors span -400 to 400, the size is 780 and the position 0. The rectangle then runs from
    // -390 to 390.
    Vector2 amin = pmin + rt.anchorMin * psz, amax = pmin + rt.anchorMax * psz;
    Vector2 size = (amax - amin) + rt.sizeDelta;
    Vector2 pos = amin + (amax - amin) * rt.pivot + rt.anchoredPosition;
    t.localPosition.x = pos.x;
    t.localPosition.y = pos.y;
    // Taken after the write, so the next comparison shows only moves made by others.
    rt.lastLocal_ = t.localPosition;
    rt.laidOut_ = true;
    // Relative to the element's own pivot, which is the origin of its local space.
    rt.rect_ = {-rt.pivot.x * size.x, -rt.pivot.y * size.y, size.x, size.y};
    // Remembers the inputs for the early return above. anchoredPosition is stored with any outside
    // move already added, so that move is not counted twice.
    n.known = true;
    n.anchorMin = rt.anchorMin;
    n.anchorMax = rt.anchorMax;
    n.pivot = rt.pivot;
    n.sizeDelta = rt.sizeDelta;
    n.anchoredPosition = rt.anchoredPosition;
    n.parentRect = parent;
  }

  static void Root(Canvas& c) {
    if (c.layoutVersion_ != GameObject::structureVersion()) Rebuild(c);
    float W = float(Screen::width), H = float(Screen::height);
    CanvasScaler* sc = c.scaler_;
    float s = sc && sc->enabled() ? sc->ScaleFor(W, H) : 1.f;
    c.scaleFactor_ = s;
    // In canvas units: a screen 1920 pixels wide at scale 2 leaves 960 units for the elements.
    c.size_ = {W / s, H / s};
    Transform& t = c.transform();
    // Screen space: the canvas centre sits at the screen's centre and one
    // canvas unit is `s` screen pixels.
    Vector3 ps{1, 1, 1};
    if (Transform* p = t.parent()) {
      ps = p->lossyScale();
      // Under a parent the position is set in world space, so the parent's own offset does not
      // shift the canvas. The depth is kept in both branches.
      t.SetPosition({W / 2, H / 2, t.position().z});
    } else {
      t.localPosition = {W / 2, H / 2, t.localPosition.z};
    }
    t.localRotation = Quaternion(1, 0, 0, 0);
    // Divides out the parent's scale so that the canvas ends up at `s` overall: s = 2 under a
    // parent scaled by 4 gives 0.5. A parent scale of 0 cannot be undone, and the test avoids
    // dividing by it.
    t.localScale = {ps.x != 0 ? s / ps.x : s, ps.y != 0 ? s / ps.y : s, 1};
    RectTransform::Rect r{-c.size_.x / 2, -c.size_.y / 2, c.size_.x, c.size_.y};
    // The canvas's own RectTransform is driven by the screen: its rectangle and sizeDelta are
    // overwritten at each layout, whatever was set.
    if (RectTransform* rt = c.ownRect_) {
      rt->rect_ = r;
      rt->lastLocal_ = t.localPosition;
      rt->laidOut_ = true;
      rt->sizeDelta = c.size_;
    }
    // A rectangle of no size at the origin. Anchors have no effect in it, so such an element sits
    // at its anchoredPosition with sizeDelta as its size.
    static const RectTransform::Rect kNone{};
    // A node's parent has already been placed in this loop, so the rectangle read here is the
    // current one.
    for (Node& n : c.layout_)
      Place(n, n.parent == Canvas::kCanvasRect ? r
               : n.parent == Canvas::kNoRect   ? kNone
                                               : c.layout_[size_t(n.parent)].rt->rect_);
  }
};

namespace ui {
void Layout() {
  for (Canvas* c : Canvas::Live())
    if (c->isActiveAndEnabled() && !UnderCanvas(c->gameObject(), false)) UiLayout::Root(*c);
}
}  // namespace ui

// ---------------------------------------------------------------- drawing

Vector2 UiDrawContext::ToScreen(Vector2 local) const {
  Vector3 w = object->transform().TransformPoint({local.x, local.y, 0});
  Vector2 s{w.x, w.y};
  // Pulls the point towards the button's centre on screen: at 0.95, a point 100 pixels to the
  // right of it lands at 95.
  if (pressScale != 1) s = pressCenter + (s - pressCenter) * pressScale;
  return s;
}
Vector2 UiDrawContext::ToOutput(Vector2 local) const { return view->ScreenToOutput(ToScreen(local)); }

namespace {
RectTransform::Rect RectOf(const UiDrawContext& ctx, const Sprite* sprite) {
  // Without a RectTransform the sprite's own size is used, centred on the object; with no sprite
  // either, the rectangle is empty.
  if (ctx.rt) return ctx.rt->rect();
  Vector2 s = sprite ? sprite->size : Vector2(0, 0);
  return {-s.x / 2, -s.y / 2, s.x, s.y};
}

// Draws a texture (or a plain rectangle) into a local rectangle, following
// the element's rotation, scale and mirroring.
void DrawQuad(const UiDrawContext& ctx, const Texture* tex, const RectTransform::Rect& r, const DrawRect& src,
              const Color& color) {
  // The backend takes an upright box and an angle, so three corners are enough to measure width,
  // height and direction, and the transformed centre places the box.
  Vector2 c0 = ctx.ToOutput({r.x, r.y}), c1 = ctx.ToOutput({r.x + r.width, r.y}),
          c3 = ctx.ToOutput({r.x, r.y + r.height});
  Vector2 c = ctx.ToOutput(r.center());
  Vector2 ex = c1 - c0, ey = c3 - c0;
  float w = glm::length(ex), h = glm::length(ey);
  // Less than a quarter of an output pixel on a side is not worth drawing.
  if (w < 0.25f || h < 0.25f) return;
  float angle = std::atan2(ex.y, ex.x) * kRad2Deg;
  // Unmirrored, the x edge is (w, 0) and the y edge (0, -h), which makes the product negative.
  // Flipping one axis changes its sign; flipping both is a half turn, which the angle covers.
  bool mirrored = ex.x * ey.y - ex.y * ey.x > 0;  // y grows downwards in output pixels
  ctx.view->backend->DrawTexture(tex, src, {c.x - w / 2, c.y - h / 2, w, h}, angle, false, mirrored, color);
}

void RecordUi(const UiDrawContext& ctx, DrawRecord::Kind kind, const RectTransform::Rect& r, const Color& c,
              const std::string& text, float fill = 1) {
  DrawRecord rec;
  rec.kind = kind;
  rec.object = ctx.object->Path();
  // Same corner order as GetWorldCorners, in screen coordinates rather than output pixels. The
  // width and height below rely on it: points 0 to 3 are the bottom edge, 0 to 1 the left edge.
  for (Vector2 p : {Vector2{r.x, r.y}, Vector2{r.x, r.y + r.height}, Vector2{r.x + r.width, r.y + r.height},
                    Vector2{r.x + r.width, r.y}})
    rec.points.push_back(ctx.ToScreen(p));
  Vector2 cs = ctx.ToScreen(r.center());
  rec.x = cs.x;
  rec.y = cs.y;
  rec.w = glm::length(rec.points[3] - rec.points[0]);
  rec.h = glm::length(rec.points[1] - rec.points[0]);
  rec.color = c;
  rec.text = text;
  rec.greyed = ctx.grey;
  rec.fill = fill;
  ctx.view->backend->Record(std::move(rec));
}
}  // namespace

namespace {
// The largest rectangle of the sprite's shape centred in `r`.
RectTransform::Rect FitAspect(RectTransform::Rect r, const Sprite& sp) {
  if (sp.size.x <= 0 || sp.size.y <= 0 || r.width <= 0 || r.height <= 0) return r;
  float a = sp.size.x / sp.size.y;
  if (r.width / r.height > a) {
    float w = r.height * a;
    r.x += (r.width - w) / 2;
    r.width = w;
  } else {
    // A 2:1 sprite in a 100 by 100 rectangle keeps the full width, becomes 50 high and moves up by
    // 25 to stay centred.
    float h = r.width / a;
    r.y += (r.height - h) / 2;
    r.height = h;
  }
  return r;
}

// A fan from the centre, clockwise (or not) from the origin side
// (0 top, 1 right, 2 bottom, 3 left).
void DrawRadialFill(const UiDrawContext& ctx, const Texture* tex, const RectTransform::Rect& r, const Color& c,
                    float fill, int origin, bool clockwise) {
  Vector2 cen = r.center();
  float hw = r.width / 2, hh = r.height / 2;
  const float starts[4] = {90, 0, -90, 180};
  // Angles run counterclockwise from the right, so clockwise is a negative sweep. A fill of 0.25
  // from the top goes from 90 to 0 and covers the upper right quarter.
  float a0 = starts[std::clamp(origin, 0, 3)], sweep = 360 * fill * (clockwise ? -1.f : 1.f);
  // The fan's edge turns at the rectangle's corners within the sweep.
  std::vector<float> angles{a0};
  // Without a vertex at each corner the fan would cut straight across it.
  for (float ca : {std::atan2(hh, hw) * kRad2Deg, 180 - std::atan2(hh, hw) * kRad2Deg,
                   -180 + std::atan2(hh, hw) * kRad2Deg, -std::atan2(hh, hw) * kRad2Deg})
    for (float k = -720; k <= 720; k += 360) {
      // The sweep can leave the range of -180 to 180, so each corner is also tried whole turns
      // away. Clockwise from the bottom, half a fill runs from -90 to -270, and the top left
      // corner of a square at 135 is found as -225. The strict comparisons leave out corners that
      // coincide with an end of the sweep.
      float a = ca + k;
      if ((sweep < 0 && a < a0 && a > a0 + sweep) || (sweep > 0 && a > a0 && a < a0 + sweep)) angles.push_back(a);
    }
  angles.push_back(a0 + sweep);
  // Neighbours in the list become neighbours in the fan, so the angles must follow the direction
  // of the sweep.
  std::sort(angles.begin(), angles.end());
  if (sweep < 0) std::reverse(angles.begin(), angles.end());
  std::vector<Vertex> v;
  std::vector<int> idx;
  auto vert = [&](Vector2 local) {
    Vector2 o = ctx.ToOutput(local);
    // Texture coordinates count from the top while local y grows upwards, hence the flip of the
    // second one.
    float u = r.width > 0 ? (local.x - r.x) / r.width : 0, vv = r.height > 0 ? 1 - (local.y - r.y) / r.height : 0;
    v.push_back({o.x, o.y, c, std::clamp(u, 0.f, 1.f), std::clamp(vv, 0.f, 1.f)});
  };
  vert(cen);
  for (float a : angles) {
    float dx = std::cos(a * kDeg2Rad), dy = std::sin(a * kDeg2Rad);
    // Distance along the ray to the rectangle's edge, the nearer of its vertical and horizontal
    // sides. At 45 degrees with half sizes of 50, both give 70.7, the corner. The large number
    // stands in for a side the ray runs parallel to.
    float t =
        std::min(std::fabs(dx) > 1e-6f ? hw / std::fabs(dx) : 1e9f, std::fabs(dy) > 1e-6f ? hh / std::fabs(dy) : 1e9f);
    vert({cen.x + dx * t, cen.y + dy * t});
  }
  // Vertex 0 is the centre, and each triangle joins it to two neighbouring edge points.
  for (int i = 1; i + 1 < int(v.size()); ++i) idx.insert(idx.end(), {0, i, i + 1});
  ctx.view->backend->DrawGeometry(tex, v, idx);
}

// Cuts a horizontal or vertical fill out of `r` and returns the part of the
// texture it shows (origin 0: left or bottom, 1: right or top).
DrawRect CutLinearFill(RectTransform::Rect& r, float fill, FillMethod method, int origin) {
  // In fractions of the texture, with y counted from its top.
  DrawRect src{0, 0, 1, 1};
  if (method == FillMethod::Horizontal) {
    if (origin == 1) {
      // The left edge must move before the width shrinks. For a width of 100 filled to 0.25 from
      // the right, x moves by 75, the width becomes 25 and the texture part starts at 0.75.
      r.x += r.width * (1 - fill);
      src.x = 1 - fill;
    }
    r.width *= fill;
    src.w = fill;
  } else {
    if (origin == 1)
      r.y += r.height * (1 - fill);
    else
      src.y = 1 - fill;
    r.height *= fill;
    src.h = fill;
  }
  return src;
}
}  // namespace

void Image::DrawUi(const UiDrawContext& ctx) {
  Sprite* sp = activeSprite().get();
  RectTransform::Rect r = RectOf(ctx, sp);
  if (preserveAspect && sp) r = FitAspect(r, *sp);
  float fill = type == ImageType::Filled ? std::clamp(fillAmount, 0.f, 1.f) : 1.f;
  // A sprite is greyed in its pixels; a plain rectangle by its colour.
  Color c = ctx.grey && !sp ? Tinted(color, kGrey) : color;
  RenderBackend& b = *ctx.view->backend;
  // Comes before the visibility test below, so transparent and empty images are recorded too.
  if (b.wantsRecords()) {
    RecordUi(ctx, DrawRecord::Image, r, c, "", fill);
    return;
  }
  if (c.a <= 0 || fill <= 0) return;
  const Texture* tex = nullptr;
  if (sp) {
    // The size in output pixels from layout, canvas and view scale. The object's own scale is not
    // included, so an enlarged image stretches the texture made for its layout size.
    float wpx = r.width * ctx.canvasScale * ctx.view->scale, hpx = r.height * ctx.canvasScale * ctx.view->scale;
    tex = sp->TextureFor(b, wpx, hpx, ctx.grey);
    if (!tex) return;
  }
  if (fill >= 1) {
    DrawQuad(ctx, tex, r, {0, 0, 1, 1}, c);
  } else if (fillMethod == FillMethod::Radial360) {
    DrawRadialFill(ctx, tex, r, c, fill, fillOrigin, fillClockwise);
  } else {
    DrawRect src = CutLinearFill(r, fill, fillMethod, fillOrigin);
    DrawQuad(ctx, tex, r, src, c);
  }
}

void Text::DrawUi(const UiDrawContext& ctx) {
  RectTransform::Rect r = RectOf(ctx, nullptr);
  Color c = ctx.grey ? Tinted(color, kGrey) : color;
  RenderBackend& b = *ctx.view->backend;
  if (b.wantsRecords()) {
    RecordUi(ctx, DrawRecord::Text, r, c, text);
    return;
  }
  if (text.empty() || c.a <= 0) return;
  float k = ctx.canvasScale * ctx.view->scale;  // output pixels per canvas unit
  int px = int(std::lround(float(fontSize) * k));
  if (px < 1) return;
  // 0 stands for no wrapping, so a wrapping text in a very narrow rectangle still asks for at
  // least one pixel.
  int wrap = horizontalOverflow == HorizontalWrapMode::Wrap ? std::max(1, int(std::lround(r.width * k))) : 0;
  int outline = outlineWidth > 0 ? std::max(1, int(std::lround(outlineWidth * k))) : 0;
  // What shapes the rendered pixels has to be compared here, or a change would not show. The grey
  // state is seen through `c`, which is already tinted. A texture made for another backend is also
  // replaced.
  if (!cache_.tex || cache_.text != text || cache_.font != font || cache_.px != px || cache_.wrap != wrap ||
      cache_.outline != outline || cache_.align != alignment || !(cache_.color == c) ||
      !(cache_.outlineColor == outlineColor) || cache_.backend != b.id() || cache_.tex->backendId != b.id()) {
    // Rendered once per change: re-rendering every frame costs ~10 ms.
    text::Style st;
    st.px = px;
    st.color = c;
    st.wrapWidth = wrap;
    st.outline = outline;
    st.outlineColor = ctx.grey ? Tinted(outlineColor, kGrey) : outlineColor;
    st.font = font;
    // The alignment counts through the columns row by row: 5 is row 1, column 2, the middle right.
    int col = int(alignment) % 3;
    bool rtl = text::DetectScript(text) == text::Script::Arabic;
    if (rtl && col == 0) col = 2;  // Arabic lays out from the right
    st.align = col == 0 ? text::Align::Left : col == 1 ? text::Align::Center : text::Align::Right;
    SDL_Surface* s = text::Render(text, st, &rtl);
    // Stored even when rendering gave no surface; the texture then stays null and the next draw
    // tries again.
    cache_ = {text, font, px, wrap, outline, alignment, c, outlineColor, ctx.grey, b.id(), nullptr, rtl};
    if (s) {
      cache_.tex = b.CreateTexture(s);
      SDL_FreeSurface(s);
    }
    ++renders_;
  }
  if (!cache_.tex) return;
  // Back from output pixels to canvas units, so the texture is drawn at the pixel size it was
  // rendered for.
  float tw = float(cache_.tex->width) / k, th = float(cache_.tex->height) / k;
  int col = int(alignment) % 3, row = int(alignment) / 3;
  // The placement must follow the same switch to the right that the rendering made.
  if (cache_.rtl && col == 0) col = 2;
  float x = col == 0 ? r.x : col == 1 ? r.x + (r.width - tw) / 2 : r.x + r.width - tw;
  // y grows upwards, so row 0 (top) hangs from the upper edge. Text larger than the rectangle
  // sticks out on the side away from its alignment.
  float y = row == 0 ? r.y + r.height - th : row == 1 ? r.y + (r.height - th) / 2 : r.y;
  // Plain white, since the colour and the outline are already in the texture.
  DrawQuad(ctx, cache_.tex.get(), {x, y, tw, th}, {0, 0, 1, 1}, {1, 1, 1, 1});
}

void Text::DumpExtra(nlohmann::json& j) const { j["text"] = text; }

namespace {
// The context is passed by value: greying and the pressed look set here reach this object's
// children but not its siblings.
void DrawNode(GameObject& o, UiDrawContext ctx) {
  if (!o.activeSelf()) return;
  ctx.object = &o;
  ctx.rt = o.GetComponent<RectTransform>();
  if (auto* b = o.GetComponent<Button>(); b && b->enabled()) {
    if (!b->interactable) ctx.grey = true;
    // The test for 1 keeps a pressed button inside another pressed one from shrinking twice.
    if (b->pressed() && b->interactable && ctx.pressScale == 1) {
      // The pressed look: the button and its contents dip to 95 %.
      RectTransform::Rect r = ctx.rt ? ctx.rt->rect() : RectTransform::Rect{};
      // Computed before pressScale changes, because ToScreen applies that scale itself.
      ctx.pressCenter = ctx.ToScreen(r.center());
      ctx.pressScale = 0.95f;
    }
  }
  for (auto& c : o.components())
    if (auto* g = dynamic_cast<Graphic*>(c.get()); g && g->enabled() && g->IsAlive()) {
      Graphic* gp = g;
      Engine::SafeCall("DrawUi", [&] { gp->DrawUi(ctx); });
    }
  // Children come after the object's own graphics and so cover them.
  for (auto& ch : o.children()) DrawNode(*ch, ctx);
}
}  // namespace

namespace ui {
void DrawInterface(const RenderView& view) {
  DrawInterface(view, true);
  DrawInterface(view, false);
}

void DrawInterface(const RenderView& view, bool behindWorld) {
  // Only this pass does the layout, so a caller that draws the two passes separately must draw the
  // one behind the world first.
  if (behindWorld) Layout();
  for (Canvas* c : Canvas::Live()) {
    if (!c->isActiveAndEnabled() || UnderCanvas(c->gameObject(), false)) continue;
    // Negative sorting orders lie behind the world, zero and above in front of it.
    if ((c->sortingOrder < 0) != behindWorld) continue;
    UiDrawContext ctx;
    ctx.view = &view;
    ctx.canvasScale = c->scaleFactor();
    DrawNode(c->gameObject(), ctx);
  }
}
}  // namespace ui

// ---------------------------------------------------------------- buttons

void FieldCodec<PersistentCall>::Read(PersistentCall& out, const nlohmann::json& j, LoadContext& ctx,
                                      const std::string& field) {
  if (!j.is_object() || !j.contains("target") || !j.contains("op"))
    ctx.Fail("field \"" + field + "\": a click handler is {\"target\": path, \"type\": name, \"op\": name}");
  if (!j["op"].is_string()) ctx.Fail("field \"" + field + "\": \"op\" must be an operation name");
  out.op = j["op"].get<std::string>();
  out.type = j.contains("type") && j["type"].is_string() ? j["type"].get<std::string>() : "";
  // Never null after reading, since Click dereferences it; a missing argument becomes a JSON null.
  out.arg = std::make_shared<const nlohmann::json>(j.contains("arg") ? j["arg"] : nlohmann::json());
  const TypeInfo* ti = nullptr;
  if (!out.type.empty()) {
    ti = TypeRegistry::Get().Find(out.type);
    if (!ti) ctx.Fail("field \"" + field + "\": unknown component type \"" + out.type + "\"");
    if (!ti->FindOp(out.op)) ctx.Fail("field \"" + field + "\": " + out.type + " has no operation \"" + out.op + "\"");
  }
  bool deferred = false;
  std::string path;
  GameObject* o = ReadObjectReference(j["target"], ctx, field, deferred, path);
  out.targetPath = path;
  // With a type given, some component of the target must be of that type or derived from it;
  // without one, any component offering the operation will do. A null target passes. `op` is
  // copied because the check may run later, from a fixup.
  auto check = [ti, field, &ctx, op = out.op](GameObject* target, const std::string& where) {
    if (!target) return;
    bool found = false;
    for (auto& c : target->components()) {
      const TypeInfo* ci = c->typeInfo();
      if (!ci) continue;
      if (ti ? ci->IsA(*ti) : ci->FindOp(op) != nullptr) found = true;
    }
    if (!found)
      ctx.Fail(where + "field \"" + field + "\": the target has no component with the operation \"" + op + "\"");
  };
  if (!deferred) {
    out.target = Ref<GameObject>(o);
    check(o, "");
    return;
  }
  // The fixup writes the target through this address, so the PersistentCall must still be in the
  // same place when it runs.
  PersistentCall* slot = &out;
  LoadContext* c = &ctx;
  // Built now, since the context may be working on another object by the time the fixup reports an
  // error.
  std::string where = "object " + ctx.objectPath + ", ";
  ctx.fixups.push_back(
      [slot, c, path, field, where, check] {
        GameObject* target = c->ResolvePath(path);
        if (!target) c->Fail(where + "field \"" + field + "\": no object at \"" + path + "\"");
        check(target, where);
        slot->target = Ref<GameObject>(target);
      },
      slot);
}

// Runs the handlers from data first, then the listeners added in code. It does not look at
// `interactable`; Release tests that before it calls.
void Button::Click() {
  Ref<Button> self(this);
  for (auto& call : onClick) {
    GameObject* target = call.target.get();
    if (!target) {
      // A missing target skips only its own call; the remaining ones still run.
      Debug::LogWarning("Button \"" + gameObject().Path() + "\": the click target \"" + call.targetPath + "\" is gone");
      continue;
    }
    const TypeInfo* want = call.type.empty() ? nullptr : TypeRegistry::Get().Find(call.type);
    for (auto& c : target->components()) {
      const TypeInfo* ci = c->typeInfo();
      // The first component that fits the type and has the operation takes the call, and the
      // search stops there even if others would fit.
      if (!ci || (want && !ci->IsA(*want))) continue;
      auto* op = ci->FindOp(call.op);
      if (!op) continue;
      Component* comp = c.get();
      Engine::SafeCall("onClick", [&] { (*op)(*comp, *call.arg); });
      break;
    }
    if (!self) return;  // a handler destroyed the button
  }
  DropGoneListeners();
  auto ls = listeners_;  // a listener may add or remove listeners
  // Each owner is tested right before its call, as an earlier listener may have destroyed it. The
  // loop uses only the local copy, so it can go on even if the button is gone.
  for (auto& l : ls)
    if (l.owner) Engine::SafeCall("onClick", l.fn);
}

void Button::AddListener(const Object& owner, std::function<void()> fn) {
  // Clearing here keeps the list from growing on a button that is never clicked while owners come
  // and go.
  DropGoneListeners();
  listeners_.push_back({Ref<Object>(const_cast<Object*>(&owner)), std::move(fn)});
}

void Button::DropGoneListeners() {
  std::erase_if(listeners_, [](const Listener& l) { return !l.owner; });
}

void Button::DumpExtra(nlohmann::json& j) const { j["interactable"] = interactable; }

// ---------------------------------------------------------------- events

GameObject* EventSystem::currentSelectedGameObject() { return selected().get(); }
void EventSystem::SetSelectedGameObject(GameObject* o) { selected() = Ref<GameObject>(o); }

namespace {
Graphic* RaycastGraphic(Vector2 screen) {
  auto canvases = Canvas::Live();
  for (auto it = canvases.rbegin(); it != canvases.rend(); ++it) {
    Canvas* c = *it;
    if (!c->isActiveAndEnabled() || UnderCanvas(c->gameObject(), false)) continue;
    // Collected in drawing order first and then tested from the back, so children win over parents
    // and later siblings over earlier ones.
    std::vector<Graphic*> order;
    std::function<void(GameObject&)> walk = [&](GameObject& o) {
      if (!o.activeSelf()) return;
      for (auto& comp : o.components())
        if (auto* g = dynamic_cast<Graphic*>(comp.get()); g && g->enabled() && g->raycastTarget && g->IsAlive())
          order.push_back(g);
      for (auto& ch : o.children()) walk(*ch);
    };
    walk(c->gameObject());
    for (auto g = order.rbegin(); g != order.rend(); ++g) {
      auto* rt = (*g)->GetComponent<RectTransform>();
      // Such a graphic can be drawn but has no layout rectangle to test, so the pointer passes
      // through it.
      if (!rt) continue;
      // Testing in the element's own space takes its rotation and scale into account.
      Vector3 local = (*g)->transform().InverseTransformPoint({screen.x, screen.y, 0});
      if (rt->rect().Contains({local.x, local.y})) return *g;
    }
  }
  return nullptr;
}

template <class H, class F>
void Execute(GameObject* from, F&& fn) {
  // The event goes to the nearest object at or above `from` that handles it, and to that one only.
  GameObject* owner = nullptr;
  if (H* h = FindUp<H>(from, &owner)) Engine::SafeCall("interface event", [&] { fn(*h); });
}
}  // namespace

// Returns the topmost hit only, or null. Lays out first because it may be called outside the
// pointer step.
GameObject* EventSystem::RaycastAll(Vector2 screen) {
  ui::Layout();
  Graphic* g = RaycastGraphic(screen);
  return g ? &g->gameObject() : nullptr;
}

// Also serves as Shutdown, so no press, drag or selection outlives a run.
void UiSystem::Boot() {
  press_ = {};
  drag_ = {};
  pressedButton_ = {};
  dragging_ = consumed_ = active_ = false;
  data_ = {};
  last_ = {0, 0};
  selected() = {};
}
void UiSystem::Shutdown() { Boot(); }
void UiSystem::SceneUnloading(Scene&) {}

void UiSystem::Pointer() {
  // Laid out here only for a press in progress: the frame's drawing lays the
  // interface out anyway, and a still pointer needs no hit test.
  bool down = Input::GetMouseButtonDown(0);
  if (!down && !active_) return;
  ui::Layout();
  Vector3 mp = Input::mousePosition();
  Vector2 pos{mp.x, mp.y};
  // Press, Drag and Release can all run in one call when the button goes down and up within a
  // frame, so a very quick click is not lost.
  if (down) Press(pos);
  if (!active_) return;
  Drag(pos);
  if (Input::GetMouseButtonUp(0))
    Release(pos);
  else if (consumed_)
    Engine::Get().pointerConsumed = true;
}

// Every handler called below may destroy what the next step looks at, so
// each step finds its objects again through their Refs.

// The element under the pointer, its button (the pressed look and the
// selection) and the element that will take a drag.
void UiSystem::Press(Vector2 pos) {
  Graphic* g = RaycastGraphic(pos);
  Ref<GameObject> hit(g ? &g->gameObject() : nullptr);
  // Decides for the whole press whether the world behind should ignore the pointer, even if it
  // later leaves the element.
  consumed_ = g && g->blocksWorld;
  // Set even when nothing was hit, so the press is still followed to its release.
  active_ = true;
  data_ = {};
  data_.position = data_.pressPosition = pos;
  last_ = pos;
  press_ = hit;
  drag_ = {};
  dragging_ = false;
  // Covers an earlier press that never saw its release; its button would otherwise keep the
  // pressed look.
  if (Button* old = pressedButton_.get()) old->pressed_ = false;
  pressedButton_ = {};
  Ref<GameObject> selected;
  if (hit) {
    GameObject* owner = nullptr;
    // The nearest enabled button decides: if it is not interactable, the search does not go on to
    // a button further up, and nothing is selected.
    if (Button* b = FindUp<Button>(hit.get(), &owner); b && b->interactable) {
      b->pressed_ = true;
      pressedButton_ = Ref<Button>(b);
      selected = Ref<GameObject>(owner);
    }
    data_.pointerPress = hit;
    Execute<IPointerDownHandler>(hit.get(), [&](IPointerDownHandler& h) { h.OnPointerDown(data_); });
    GameObject* dragOwner = nullptr;
    // Looked up again because OnPointerDown may have destroyed the element. The drag goes to the
    // nearest ancestor that takes one, so pressing an item can drag the list around it.
    if (GameObject* h = hit.get();
        h && (FindUp<IDragHandler>(h, &dragOwner) || FindUp<IBeginDragHandler>(h, &dragOwner)))
      drag_ = Ref<GameObject>(dragOwner);
  }
  // A press outside any interactable button clears the selection. Coming last, it also replaces a
  // selection made by an OnPointerDown handler.
  EventSystem::SetSelectedGameObject(selected.get());
}

void UiSystem::Drag(Vector2 pos) {
  data_.position = pos;
  data_.delta = pos - last_;
  data_.pointerDrag = drag_;
  if (GameObject* d = drag_.get()) {
    // Measured from where the press began, not per frame: with a threshold of 5, two moves of 3
    // pixels the same way start the drag at 6. Once begun, it goes on even if the pointer returns.
    if (!dragging_ && glm::length(pos - data_.pressPosition) >= EventSystem::dragThreshold) {
      dragging_ = true;
      Execute<IBeginDragHandler>(d, [&](IBeginDragHandler& h) { h.OnBeginDrag(data_); });
    }
    // Runs in the same frame as OnBeginDrag, with a delta that holds only this frame's move, not
    // the distance covered before the threshold.
    if (dragging_ && glm::length(data_.delta) > 0)
      if (GameObject* d2 = drag_.get()) Execute<IDragHandler>(d2, [&](IDragHandler& h) { h.OnDrag(data_); });
  }
  last_ = pos;
}

// The end of a drag, the release, and a click when the pointer is still
// over the element pressed.
void UiSystem::Release(Vector2 pos) {
  if (dragging_)
    if (GameObject* d = drag_.get()) Execute<IEndDragHandler>(d, [&](IEndDragHandler& h) { h.OnEndDrag(data_); });
  Ref<GameObject> pressed = press_;
  if (GameObject* p = pressed.get()) Execute<IPointerUpHandler>(p, [&](IPointerUpHandler& h) { h.OnPointerUp(data_); });
  // Picked only now, because the handlers above may have hidden or destroyed what was under the
  // pointer.
  Graphic* g = RaycastGraphic(pos);
  Ref<GameObject> now(g ? &g->gameObject() : nullptr);
  if (Button* b = pressedButton_.get()) {
    b->pressed_ = false;
    // Releasing over any part of the same button counts, for example pressing its label and
    // letting go over its background. The button may have been disabled during the press, so its
    // state is tested again.
    if (now && b->interactable && b->isActiveAndEnabled() && FindUp<Button>(now.get()) == b) {
      EventSystem::SetSelectedGameObject(&b->gameObject());
      b->Click();
    }
  }
  // Both Refs are tested after the button's click, which may have destroyed either object.
  if (pressed && now) {
    auto* h1 = FindUp<IPointerClickHandler>(pressed.get());
    auto* h2 = FindUp<IPointerClickHandler>(now.get());
    // The handler must be the same for press and release. Buttons are left out because their click
    // has already run above.
    if (h1 && h1 == h2 && !dynamic_cast<Button*>(h1))
      Engine::SafeCall("interface event", [&] { h1->OnPointerClick(data_); });
  }
  if (consumed_) Engine::Get().pointerConsumed = true;
  active_ = false;
  dragging_ = false;
  pressedButton_ = {};
  press_ = {};
  drag_ = {};
}

// Gives the centre of an element on screen. Returns false and leaves `out` alone if it has no
// RectTransform or no enabled canvas at or above it.
bool UiSystem::ScreenPointOf(GameObject& o, Vector2& out) {
  auto* rt = o.GetComponent<RectTransform>();
  if (!rt || !UnderCanvas(o, true)) return false;
  ui::Layout();
  Vector3 w = o.transform().TransformPoint({rt->rect().center().x, rt->rect().center().y, 0});
  out = {w.x, w.y};
  return true;
}

NEST_SYSTEM(UiSystem);

// The strings are the names used in data and need not match the members, as Image's "imageType"
// shows; renaming one changes the data format.
NEST_COMPONENT(RectTransform, Component) {
  t.Field("anchorMin", &RectTransform::anchorMin);
  t.Field("anchorMax", &RectTransform::anchorMax);
  t.Field("pivot", &RectTransform::pivot);
  t.Field("sizeDelta", &RectTransform::sizeDelta);
  t.Field("anchoredPosition", &RectTransform::anchoredPosition);
}
NEST_COMPONENT(Canvas, Component) {
  t.Field("renderMode", &Canvas::renderMode);
  t.Field("sortingOrder", &Canvas::sortingOrder);
}
NEST_COMPONENT(CanvasScaler, Component) {
  t.Field("uiScaleMode", &CanvasScaler::uiScaleMode);
  t.Field("referenceResolution", &CanvasScaler::referenceResolution);
  t.Field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight);
  t.Field("scaleFactor", &CanvasScaler::scaleFactor);
}
NEST_COMPONENT(Graphic, Behaviour) {
  t.Field("color", &Graphic::color);
  t.Field("raycastTarget", &Graphic::raycastTarget);
  t.Field("blocksWorld", &Graphic::blocksWorld);
}
NEST_COMPONENT(Image, Graphic) {
  t.Field("sprite", &Image::sprite);
  t.Field("overrideSprite", &Image::overrideSprite);
  t.Field("imageType", &Image::type);  // "type" names the component in data
  t.Field("fillMethod", &Image::fillMethod);
  t.Field("fillOrigin", &Image::fillOrigin);
  t.Field("fillAmount", &Image::fillAmount);
  t.Field("fillClockwise", &Image::fillClockwise);
  t.Field("preserveAspect", &Image::preserveAspect);
}
NEST_COMPONENT(Text, Graphic) {
  t.Field("text", &Text::text);
  t.Field("font", &Text::font);
  t.Field("fontSize", &Text::fontSize);
  t.Field("alignment", &Text::alignment);
  t.Field("horizontalOverflow", &Text::horizontalOverflow);
  t.Field("outlineWidth", &Text::outlineWidth);
  t.Field("outlineColor", &Text::outlineColor);
}
NEST_COMPONENT(Button, Behaviour) {
  t.Field("interactable", &Button::interactable);
  t.Field("onClick", &Button::onClick);
  // Registered as an operation so that a click handler in data can name it, for instance to let
  // one button trigger another.
  t.Op("Click", &Button::Click);
}
NEST_COMPONENT(EventSystem, Component) {}

}  // namespace nest
