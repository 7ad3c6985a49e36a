/*
 * Drives the renderer through a live test::Game: each test builds scene objects, steps frames,
 * then checks what was drawn, computed or saved. Tests on the null backend read the DrawRecord
 * list it keeps for the last frame, while the pixel tests install an SdlBackend over an
 * OffscreenTarget or save a PNG and read colours back. RenderSystem::Get() is shared by the whole
 * process, so a test that installs its own backend takes it out again before the target under it
 * is destroyed. One test skips the in-process engine and runs the built program through the shell.
 */
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "platform/camera.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/render_sdl.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "platform/ui.h"
#include "support/harness.h"

namespace nest {
namespace {

const std::string kFixtures = std::string(NEST_TEST_DIR) + "/fixtures/render";

// Points Resources at the fixture folder, so names such as "egg", "rope" and "ui_panel" resolve
// there. A test that loads no assets can use a plain test::Game instead.
test::GameOptions FixtureOptions() {
  test::GameOptions o;
  o.assetRoot = kFixtures;
  return o;
}

// Adds a camera tagged MainCamera to the current scene and returns a reference to the component,
// which is valid only until its object is destroyed. The size is half the visible height in world
// units: 5 shows 10 units, which on a 960 pixel high screen is 96 pixels per unit.
Camera& MakeCamera(float size, Vector3 pos = {0, 0, -10}) {
  auto& go = GameObject::Create("Main Camera");
  go.tag = "MainCamera";
  go.transform().localPosition = pos;
  auto& cam = go.AddComponent<Camera>();
  cam.orthographicSize = size;
  return cam;
}

// Returns the first record drawn by the named object, or null if it drew nothing, which is how
// tests check that something is hidden. The pointer leads into the vector passed in, so look the
// record up again after stepping the game rather than keeping it across frames.
const DrawRecord* Find(const std::vector<DrawRecord>& frame, const std::string& object) {
  for (auto& r : frame)
    if (r.object == object) return &r;
  return nullptr;
}

TEST(Camera, ScreenAndWorldRoundTripAtSeveralSizes) {
  test::Game g;
  struct Case {
    float size;
    Vector3 pos;
  } cases[] = {{5, {0, 0, -10}}, {6, {1.5f, -2, -10}}, {2.5f, {-3, 4, -5}}, {12, {0, 10, -10}}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.size);
    Camera& cam = MakeCamera(c.size, c.pos);
    // The screen's corners are the camera's view edges.
    Vector3 top = cam.ScreenToWorldPoint({float(Screen::width), float(Screen::height), 10});
    // The view reaches size units above the centre, and its half width follows from the 540:960
    // aspect. For size 6 at (1.5, -2) the top right corner is x = 1.5 + 6 * 0.5625 = 4.875 and y =
    // -2 + 6 = 4.
    EXPECT_NEAR(top.y, c.pos.y + c.size, 1e-4);
    EXPECT_NEAR(top.x, c.pos.x + c.size * 540.f / 960.f, 1e-4);
    for (Vector3 w : {Vector3{0, 0, 0}, Vector3{1.25f, -3.5f, 0}, Vector3{-2, 4.75f, 0}}) {
      Vector3 s = cam.WorldToScreenPoint(w);
      Vector3 back = cam.ScreenToWorldPoint(s);
      EXPECT_NEAR(back.x, w.x, 1e-4);
      EXPECT_NEAR(back.y, w.y, 1e-4);
    }
    // The camera goes at once rather than at the end of a frame, so the next case starts with no
    // other MainCamera in the scene.
    DestroyImmediate(cam.gameObject());
  }
}

TEST(Render, WorldDrawsInSortingLayerThenOrder) {
  test::Game g(FixtureOptions());
  MakeCamera(5);
  auto egg = Resources::Load<Sprite>("egg");
  ASSERT_TRUE(egg);
  // The orders are picked to work against the layers: "front" has the lowest order yet must come
  // last, and "back" has the highest yet must come first. Sorting by order alone, or by order
  // before layer, would therefore fail. Within Default the orders -1, 0 and 3 give early, unknown,
  // late, which differs from the order of creation.
  struct Spec {
    const char* name;
    const char* layer;
    int order;
  } specs[] = {{"front", "Front", -5},
               {"late", "Default", 3},
               {"early", "Default", -1},
               {"back", "Background", 9},
               {"unknown", "NoSuchLayer", 0}};
  for (auto& s : specs) {
    auto& go = GameObject::Create(s.name);
    auto& sr = go.AddComponent<SpriteRenderer>();
    sr.sprite = egg;
    sr.sortingLayerName = s.layer;
    sr.sortingOrder = s.order;
  }
  // An inactive object must leave no record at all. The comparison with the full list below covers
  // this, since an extra "hidden" entry would make it fail.
  auto& hidden = GameObject::Create("hidden");
  hidden.AddComponent<SpriteRenderer>().sprite = egg;
  hidden.SetActive(false);
  g.Frames(1);
  std::vector<std::string> order;
  for (auto& r : RenderSystem::Get().null()->frame()) order.push_back(r.object);
  // An unknown layer draws with Default (and says so once).
  EXPECT_EQ(order, (std::vector<std::string>{"back", "early", "unknown", "late", "front"}));
  EXPECT_TRUE(Debug::Contains("Unknown sorting layer \"NoSuchLayer\""));
}

TEST(Render, SpriteBoundsFollowScaleRotationAndPivot) {
  test::Game g(FixtureOptions());
  auto egg = Resources::Load<Sprite>("egg");
  ASSERT_TRUE(egg);
  EXPECT_EQ(egg->size, Vector2(80, 100));  // read from the SVG without rasterising
  auto& go = GameObject::Create("egg");
  auto& sr = go.AddComponent<SpriteRenderer>();
  sr.sprite = egg;
  go.transform().localPosition = {1, 2, 0};
  // Extents are half sizes in world units. The 80 by 100 pixel sprite covers 0.8 by 1.0 units, so
  // 100 pixels make one unit and the extents are 0.4 and 0.5.
  Bounds b = sr.bounds();
  EXPECT_NEAR(b.extents.x, 0.4f, 1e-5);
  EXPECT_NEAR(b.extents.y, 0.5f, 1e-5);
  // Scale applies before rotation. The extents 0.4 and 0.5 become 0.8 and 0.25, and the quarter
  // turn then swaps them to 0.25 and 0.8. Rotating first would give 1.0 and 0.2 instead. The
  // centre stays at the object's position because the pivot is still in the middle.
  go.transform().localScale = {2, 0.5f, 1};
  go.transform().SetLocalEulerAngles({0, 0, 90});
  b = sr.bounds();
  EXPECT_NEAR(b.extents.x, 0.25f, 1e-4);  // the 0.5-high side now lies along x
  EXPECT_NEAR(b.extents.y, 0.8f, 1e-4);
  EXPECT_NEAR(b.center.x, 1, 1e-4);
  // The renderer refers to this same sprite, so a changed pivot shows in its bounds without
  // assigning it again. With the pivot at the lower left corner, the object's position (1, 2)
  // becomes the minimum of the box.
  egg->pivot = {0, 0};
  go.transform().SetLocalEulerAngles({0, 0, 0});
  go.transform().localScale = {1, 1, 1};
  b = sr.bounds();
  EXPECT_NEAR(b.min().x, 1, 1e-4);
  EXPECT_NEAR(b.min().y, 2, 1e-4);
}

TEST(Render, NullBackendKeepsPolylineTrailAndParticles) {
  test::Game g(FixtureOptions());
  MakeCamera(5);
  auto& line = GameObject::Create("rope").AddComponent<LineRenderer>();
  // Two segments of length 1 make a path of length 2. The corner lies at half of it, so its width
  // is midway between 0.2 and 0.1, which is 0.15.
  line.SetPositions({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
  line.startWidth = 0.2f;
  line.endWidth = 0.1f;
  auto& blade = GameObject::Create("blade");
  auto& trail = blade.AddComponent<TrailRenderer>();
  trail.time = 0.5f;
  auto& fx = GameObject::Create("fx").AddComponent<ParticleSystem>();
  fx.burstCount = 20;
  fx.startLifetime = 0.5f;
  g.Frames(1);
  // Moves the blade one small step per frame, because a trail grows from the positions its object
  // has had over time. Ten steps of 0.1 end at x = 1, where the head is expected, and the trail
  // narrows from there towards its oldest point.
  for (int i = 1; i <= 10; ++i) {
    blade.transform().localPosition = {0.1f * float(i), 0, 0};
    g.Frames(1);
  }
  auto& frame = RenderSystem::Get().null()->frame();
  auto* lr = Find(frame, "rope");
  ASSERT_TRUE(lr);
  EXPECT_EQ(lr->kind, DrawRecord::Polyline);
  ASSERT_EQ(lr->points.size(), 3u);
  EXPECT_EQ(lr->points[2], Vector2(1, 1));
  EXPECT_NEAR(lr->widths[0], 0.2f, 1e-5);
  EXPECT_NEAR(lr->widths[1], 0.15f, 1e-5);  // halfway along the length
  EXPECT_NEAR(lr->widths[2], 0.1f, 1e-5);
  auto* tr = Find(frame, "blade");
  ASSERT_TRUE(tr);
  EXPECT_EQ(tr->kind, DrawRecord::Trail);
  EXPECT_GE(tr->points.size(), 10u);
  EXPECT_NEAR(tr->points.front().x, 1.0f, 1e-5);  // the head first
  EXPECT_GT(tr->widths.front(), tr->widths.back());
  auto* pr = Find(frame, "fx");
  ASSERT_TRUE(pr);
  EXPECT_EQ(pr->points.size(), 20u);
  // A zero lifetime hides the trail at once; particles die out.
  trail.time = 0;
  // 0.6 seconds outlasts the particles' lifetime of 0.5, so the whole burst is gone. The system
  // still counts as running, since that depends on its duration and not on whether particles are
  // left.
  g.Step(0.6f);
  EXPECT_FALSE(Find(RenderSystem::Get().null()->frame(), "blade"));
  EXPECT_FALSE(Find(RenderSystem::Get().null()->frame(), "fx"));
  EXPECT_TRUE(fx.IsRunning());  // emitting until its duration ends
  g.Step(0.5f);
  EXPECT_FALSE(fx.IsRunning());
  // Playing a finished system starts it over, so one frame later the full burst of 20 is alive
  // again.
  fx.Play();
  g.Frames(1);
  EXPECT_EQ(fx.particleCount(), 20);
}

TEST(Render, TiledStripKeepsTextureCoordinatesInRange) {
  RenderView view;
  test::Game g;
  view.camera = &MakeCamera(5);
  view.content = {0, 0, 540, 960};
  view.scale = 1;
  // Matches a camera of size 5 on 960 pixel high content: 960 / (2 * 5) = 96.
  view.pixelsPerUnit = 96;
  // The middle point is deliberately off a repeat boundary. At 2 repeats per unit it sits at 2.6,
  // inside the third repeat, so that one has to be cut there while u still stays between 0 and 1.
  std::vector<Vector3> pts{{0, 0, 0}, {1.3f, 0, 0}, {2.5f, 0, 0}};
  std::vector<float> widths(3, 0.2f);
  std::vector<Color> colors(3);
  std::vector<Vertex> v;
  std::vector<int> idx;
  // Tiling 2 per world unit over 2.5 units: 5 whole repeats.
  StripBuilder::Build(view, pts, widths, colors, 2, 0, true, v, idx);
  ASSERT_FALSE(v.empty());
  for (auto& x : v) {
    EXPECT_GE(x.u, 0);
    EXPECT_LE(x.u, 1);
  }
  // Each piece is a quad with four vertices of its own and six indices for two triangles, giving
  // 24 vertices and 36 indices here. Neighbours can't share vertices where the texture wraps,
  // because u is 1 on one side and 0 on the other.
  EXPECT_EQ(v.size() / 4, 6u);  // five repeats, the one at 1.3 split in two
  EXPECT_EQ(idx.size(), v.size() / 4 * 6);
}

// Pixels of the fixture scene against a committed reference (software
// renderer, RGB with a small tolerance).
TEST(Render, ScreenshotMatchesReference) {
  test::Game g(FixtureOptions());
  Camera& cam = MakeCamera(5);
  cam.backgroundColor = Color::FromHex(0xBDE8FF);
  auto egg = Resources::Load<Sprite>("egg");
  // Each egg adds one more transform to the picture: they stand at x = -1.5, 0 and 1.5, turned by
  // 0, 30 and 60 degrees and scaled by 1, 1.5 and 2, with only the last one flipped.
  for (int i = 0; i < 3; ++i) {
    auto& go = GameObject::Create("egg" + std::to_string(i));
    go.transform().localPosition = {-1.5f + 1.5f * float(i), 1.5f, 0};
    go.transform().SetLocalEulerAngles({0, 0, 30.f * float(i)});
    go.transform().localScale = Vector3(1.f + 0.5f * float(i));
    auto& sr = go.AddComponent<SpriteRenderer>();
    sr.sprite = egg;
    sr.flipX = i == 2;
  }
  auto& line = GameObject::Create("rope").AddComponent<LineRenderer>();
  line.SetPositions({{-2, -1, 0}, {-1, -1.6f, 0}, {0, -1.8f, 0}, {1, -1.6f, 0}, {2, -1, 0}});
  line.SetWidth(0.25f);
  line.material = Resources::Load<Material>("rope");
  ASSERT_TRUE(line.material);
  auto& dots = GameObject::Create("dots").AddComponent<ParticleSystem>();
  dots.transform().localPosition = {0, -3, 0};
  dots.startColor = Color::FromHex(0xFFD23F);
  // A lifetime far beyond the three frames and an end alpha of 1 keep the dots from dying or
  // fading before the picture is taken.
  dots.startLifetime = 10;
  dots.endAlpha = 1;
  // The interface over it: a button with an outlined label, a fill bar and
  // texts in each script.
  GameObject& canvas = g.Spawn("ui_panel");
  struct Label {
    const char* text;
    float y;
    TextAnchor align;
  } labels[] = {{"Settings", 700, TextAnchor::MiddleLeft},
                {"الإعدادات", 560, TextAnchor::MiddleLeft},
                {"设置 繁體中文", 420, TextAnchor::MiddleCenter}};
  for (auto& l : labels) {
    auto& go = GameObject::Create("label", &canvas.transform());
    auto& rt = go.AddComponent<RectTransform>();
    rt.sizeDelta = {900, 120};
    rt.anchoredPosition = {0, l.y};
    auto& t = go.AddComponent<Text>();
    t.text = l.text;
    t.fontSize = 72;
    t.alignment = l.align;
    t.color = Color::FromHex(0x4A2E1A);
  }
  g.Frames(3);
  std::string out = test::MakeTempDir("shot") + "/shot.png";
  ASSERT_TRUE(RenderSystem::Get().Screenshot(out));
  std::string ref = kFixtures + "/reference.png";
  // Setting this variable replaces the reference with the picture just made. The comparison below
  // then passes trivially in that run, so look at the new image before committing it.
  if (std::getenv("NEST_UPDATE_REFERENCE"))
    std::filesystem::copy_file(out, ref, std::filesystem::copy_options::overwrite_existing);
  SDL_Surface* a = IMG_Load(out.c_str());
  SDL_Surface* b = IMG_Load(ref.c_str());
  ASSERT_TRUE(a && b) << "reference " << ref;
  // Both images are brought to three bytes per pixel, because the comparison below steps through
  // them by x * 3 whatever format the PNG files decode to.
  SDL_Surface* ca = SDL_ConvertSurfaceFormat(a, SDL_PIXELFORMAT_RGB24, 0);
  SDL_Surface* cb = SDL_ConvertSurfaceFormat(b, SDL_PIXELFORMAT_RGB24, 0);
  ASSERT_EQ(ca->w, 540);
  ASSERT_EQ(ca->h, 960);
  // The loop below is bounded by the size of the first image only, so equal sizes must hold before
  // it reads the second.
  ASSERT_EQ(ca->w, cb->w);
  ASSERT_EQ(ca->h, cb->h);
  int off = 0;
  for (int y = 0; y < ca->h; ++y)
    for (int x = 0; x < ca->w; ++x) {
      // Rows are found through each surface's own pitch, which may be larger than w * 3 because of
      // padding.
      auto* pa = static_cast<Uint8*>(ca->pixels) + y * ca->pitch + x * 3;
      auto* pb = static_cast<Uint8*>(cb->pixels) + y * cb->pitch + x * 3;
      for (int k = 0; k < 3; ++k)
        if (std::abs(int(pa[k]) - int(pb[k])) > 24) {
          ++off;
          break;
        }
    }
  // Allows up to half a percent of the picture to differ: 540 * 960 / 200 = 2592 pixels.
  EXPECT_LT(off, ca->w * ca->h / 200) << "pixels differing from the reference: " << off << " (" << out << ")";
  for (auto* s : {a, b, ca, cb}) SDL_FreeSurface(s);
}

}  // namespace
}  // namespace nest

namespace nest {
namespace {

// Any surface shape shows the 9:16 content scaled to fit, with black bars.
TEST(Render, ContentIsLetterboxedIntoAnySurface) {
  test::Game g;
  Camera& cam = MakeCamera(5);
  cam.backgroundColor = Color::FromHex(0x336699);
  // The scale is the smaller of w / 540 and h / 960, and the space left over is halved. For 900 by
  // 900 it is 900 / 960 = 0.9375, so the content is 506.25 wide and starts at (900 - 506.25) / 2 =
  // 196.875. For 540 by 1200 the scale is 1 and the bars are 120 high.
  struct Case {
    int w, h;
    DrawRect content;
  } cases[] = {{900, 900, {197, 0, 506.25f, 900}}, {1080, 1920, {0, 0, 1080, 1920}}, {540, 1200, {0, 120, 540, 960}}};
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    OffscreenTarget target(c.w, c.h);
    ASSERT_TRUE(target.ok());
    RenderSystem::Get().SetBackend(std::make_unique<SdlBackend>(target.renderer()));
    RenderSystem::Get().DrawFrame();
    const DrawRect& r = RenderSystem::Get().view().content;
    EXPECT_NEAR(r.x, c.content.x, 1);
    EXPECT_NEAR(r.y, c.content.y, 1);
    EXPECT_NEAR(r.w, c.content.w, 1);
    EXPECT_NEAR(RenderSystem::Get().view().scale, c.content.w / 540, 1e-3);
    SDL_Surface* all = RenderSystem::Get().backend().ReadPixels({0, 0, float(c.w), float(c.h)});
    ASSERT_TRUE(all);
    // Packs one pixel as 0xRRGGBB so it compares directly with the FromHex value. It relies on
    // ReadPixels giving three bytes per pixel in that order.
    auto px = [&](int x, int y) {
      auto* p = static_cast<Uint8*>(all->pixels) + y * all->pitch + x * 3;
      return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    EXPECT_EQ(px(c.w / 2, c.h / 2), 0x336699);
    if (r.x > 1) {
      EXPECT_EQ(px(0, c.h / 2), 0);
    }
    if (r.y > 1) {
      EXPECT_EQ(px(c.w / 2, 0), 0);
    }
    SDL_FreeSurface(all);
    // The backend draws through a renderer that belongs to this pass's target, so it has to go
    // before the target is destroyed at the end of the loop body.
    RenderSystem::Get().SetBackend(nullptr);
  }
}

}  // namespace
}  // namespace nest

namespace nest {
namespace {

TEST(Render, HeadlessRunSavesAScreenshot) {
  std::string dir = test::MakeTempDir("cli-shot");
  std::string png = dir + "/frame.png";
  // The leading assignment sets SDL's video driver for this one command, so no display is needed.
  // It is POSIX shell syntax. The temporary folder holds both the program's data and the picture.
  std::string cmd = std::string("SDL_VIDEODRIVER=offscreen ") + NEST_BINARY + " --headless --data-dir " + dir +
                    " --seconds 0.05 --screenshot " + png + " > /dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  SDL_Surface* s = IMG_Load(png.c_str());
  ASSERT_TRUE(s) << png;
  EXPECT_EQ(s->w, 540);
  EXPECT_EQ(s->h, 960);
  SDL_FreeSurface(s);
  test::RemoveTree(dir);
}

}  // namespace
}  // namespace nest

#include "platform/animator.h"
#include "platform/render_tween.h"

namespace nest {
namespace {

TEST(Render, FadesAndClipsReachSpritesImagesAndTexts) {
  test::Game g;
  auto& go = GameObject::Create("star");
  auto& sr = go.AddComponent<SpriteRenderer>();
  auto& img = go.AddComponent<Image>();
  auto& txt = go.AddComponent<Text>();
  DOFade(sr, 0, 0.5f).SetEase(Ease::Linear);
  DOFade(txt, 0.5f, 0.5f).SetEase(Ease::Linear);
  DOFillAmount(img, 0.25f, 0.5f).SetEase(Ease::Linear);
  // Halfway through a linear fade from 1 to 0 the alpha is about 0.5. The wide tolerance allows
  // for the step not landing exactly on 0.25 seconds.
  g.Step(0.25f);
  EXPECT_NEAR(sr.color.a, 0.5f, 0.05f);
  // The total of 0.75 seconds runs past the end of all three tweens, so each value must stop on
  // its target and not overshoot.
  g.Step(0.5f);
  EXPECT_NEAR(sr.color.a, 0, 1e-5);
  EXPECT_NEAR(txt.color.a, 0.5f, 1e-5);
  EXPECT_NEAR(img.fillAmount, 0.25f, 1e-5);
  auto* opacity = AnimationProperties::Find("opacity");
  ASSERT_TRUE(opacity);
  // One write to the object's "opacity" has to reach the sprite, the image and the text alike,
  // whatever alpha the tweens left on each.
  opacity->set(go, AnimatedValue(0.75f));
  EXPECT_FLOAT_EQ(sr.color.a, 0.75f);
  EXPECT_FLOAT_EQ(img.color.a, 0.75f);
  EXPECT_FLOAT_EQ(txt.color.a, 0.75f);
}

}  // namespace
}  // namespace nest

namespace nest {
namespace {

// A still frame is neither drawn nor presented again; any change on screen
// is, and a frame read back (a screenshot) is always the current one.
TEST(Render, UnchangedFramesAreSkippedAndChangesAreNot) {
  test::Game g(FixtureOptions());
  OffscreenTarget target(Screen::width, Screen::height);
  ASSERT_TRUE(target.ok());
  auto owned = std::make_unique<SdlBackend>(target.renderer());
  // Ownership moves to the render system on the next line. This reference keeps the counters
  // within reach and is valid until SetBackend(nullptr) at the end.
  SdlBackend& b = *owned;
  RenderSystem::Get().SetBackend(std::move(owned));
  Camera& cam = MakeCamera(5);
  cam.backgroundColor = Color::FromHex(0x336699);
  auto& egg = GameObject::Create("egg");
  egg.AddComponent<SpriteRenderer>().sprite = Resources::Load<Sprite>("egg");
  auto& canvas = GameObject::Create("Canvas");
  canvas.AddComponent<RectTransform>();
  canvas.AddComponent<Canvas>();
  auto& label = GameObject::Create("label", &canvas.transform());
  label.AddComponent<RectTransform>().sizeDelta = {300, 80};
  Text& text = label.AddComponent<Text>();
  text.text = "one";

  auto corner = [&] {
    SDL_Surface* s = b.ReadPixels({0, 0, float(Screen::width), float(Screen::height)});
    // ASSERT_TRUE can't be used here, as it returns nothing and the lambda returns an int. Hence
    // the soft check followed by an early return.
    EXPECT_TRUE(s);
    if (!s) return 0;
    auto* p = static_cast<Uint8*>(s->pixels) + 5 * s->pitch + 5 * 3;  // clear of the egg and the text
    int rgb = (p[0] << 16) | (p[1] << 8) | p[2];
    SDL_FreeSurface(s);
    return rgb;
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    bool presents;
  };
  // The first frames draw (textures are made as they are first needed).
  for (int i = 0; i < 3; ++i) Engine::Get().RunFrame();
  EXPECT_GE(b.presented(), 1);
  int skippedBefore = b.skipped();
  // The steps build on each other and run in this order: every one is compared with the frame
  // before it. The steps that change nothing check that a single change causes one present and not
  // a run of them.
  Step steps[] = {
      {"nothing changed", [] {}, false},
      {"still nothing", [] {}, false},
      {"sprite moved", [&] { egg.transform().localPosition.x += 0.5f; }, true},
      {"settled again", [] {}, false},
      {"text changed", [&] { text.text = "two"; }, true},
      {"object switched off", [&] { egg.SetActive(false); }, true},
      {"background changed", [&] { cam.backgroundColor = Color::FromHex(0x112233); }, true},
      {"window exposed", [&] { b.ForceRedraw(); }, true},
      {"after the redraw", [] {}, false},
  };
  for (auto& s : steps) {
    SCOPED_TRACE(s.what);
    int before = b.presented();
    s.change();
    Engine::Get().RunFrame();
    EXPECT_EQ(b.presented() - before, s.presents ? 1 : 0);
  }
  // Four steps expect no present, and each of them must be counted as skipped.
  EXPECT_EQ(b.skipped() - skippedBefore, 4);
  // The last frame was skipped, yet reading it draws it in full.
  EXPECT_EQ(corner(), 0x112233);
  RenderSystem::Get().SetBackend(nullptr);
}

}  // namespace
}  // namespace nest
