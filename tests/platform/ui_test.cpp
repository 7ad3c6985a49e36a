#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>

#include "platform/engine.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/resources.h"
#include "platform/ui.h"
#include "support/harness.h"
#include "support/probe.h"

namespace nest {
namespace {

const std::string kFixtures = std::string(NEST_TEST_DIR) + "/fixtures/render";

struct Panel {
  test::Game g{[] {
    test::GameOptions o;
    o.assetRoot = kFixtures;
    return o;
  }()};
  GameObject* canvas = nullptr;
  Panel() {
    canvas = &g.Spawn("ui_panel");
    canvas->name = "Canvas";
    g.Frames(1);
  }
  GameObject& Get(const std::string& p) { return canvas->transform().Find(p)->gameObject(); }
  int clicks() { return Get("Counter").GetComponent<test::Probe>()->count; }
  const DrawRecord* Drawn(const std::string& name) {
    for (auto& r : RenderSystem::Get().null()->frame())
      if (r.object == "Canvas/" + name) return &r;
    return nullptr;
  }
  static void Push(InputEvent::Kind k, Vector2 p) {
    InputEvent e{k};
    e.pos = p;
    e.button = 0;
    Input::Push(e);
  }
  void Down(Vector2 p) { Push(InputEvent::PointerDown, p), g.Frames(1); }
  void Move(Vector2 p) { Push(InputEvent::PointerMove, p), g.Frames(1); }
  void Up(Vector2 p) { Push(InputEvent::PointerUp, p), g.Frames(1); }
};

// Elements sit in screen pixels: the reference is 1080 wide, the screen 540.
TEST(Ui, LayoutPlacesElementsInScreenPixels) {
  Panel p;
  Vector3 play = p.Get("Play").transform().position();
  EXPECT_NEAR(play.x, 270, 1e-3);
  EXPECT_NEAR(play.y, 480 - 150, 1e-3);
  auto* rec = p.Drawn("Play");
  ASSERT_TRUE(rec);
  EXPECT_NEAR(rec->w, 200, 1e-3);
  EXPECT_NEAR(rec->h, 100, 1e-3);
  // Moving the Transform (as a tween does) moves the element.
  p.Get("Play").transform().localPosition.x += 100;
  p.g.Frames(1);
  EXPECT_NEAR(p.Get("Play").GetComponent<RectTransform>()->anchoredPosition.x, 100, 1e-3);
  EXPECT_NEAR(p.Drawn("Play")->x, 320, 1e-3);
  EXPECT_NEAR(p.Drawn("Corner")->fill, 0.25f, 1e-6);
}

TEST(Ui, CanvasScalerMatchesWidthHeightOrBlend) {
  struct Case {
    int w, h;
    float match, scale;
  } cases[] = {{1080, 2340, 0, 1},     {1080, 2340, 1, 2340.f / 1920},
               {1080, 2160, 0, 1},     {1080, 2160, 1, 2160.f / 1920},
               {540, 960, 0.8f, 0.5f}, {1080, 2340, 0.8f, std::exp2(0.8f * std::log2(2340.f / 1920))}};
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " match " << c.match);
    Panel p;
    Screen::width = c.w;
    Screen::height = c.h;
    p.canvas->GetComponent<CanvasScaler>()->matchWidthOrHeight = c.match;
    p.g.Frames(1);
    auto* canvas = p.canvas->GetComponent<Canvas>();
    EXPECT_NEAR(canvas->scaleFactor(), c.scale, 1e-4);
    EXPECT_NEAR(canvas->size().y, float(c.h) / c.scale, 1e-2);
    // Anchored to the top right, 60 units in: the same distance on any screen.
    Vector3 corners[4];
    p.Get("Corner").GetComponent<RectTransform>()->GetWorldCorners(corners);
    EXPECT_NEAR(corners[2].x, float(c.w) - 60 * c.scale, 1e-2);
    EXPECT_NEAR(corners[2].y, float(c.h) - 60 * c.scale, 1e-2);
    EXPECT_NEAR(corners[2].x - corners[0].x, 120 * c.scale, 1e-2);
  }
}

TEST(Ui, ButtonClicksOnPressAndReleaseOverIt) {
  Panel p;
  Vector2 at{270, 330}, off{270, 100};
  p.Down(at);
  EXPECT_EQ(p.clicks(), 0);  // not before the release
  EXPECT_TRUE(Engine::Get().pointerConsumed);
  EXPECT_EQ(EventSystem::currentSelectedGameObject(), &p.Get("Play"));
  EXPECT_NEAR(p.Drawn("Play")->w, 200 * 0.95f, 1e-3);  // the pressed look
  p.Up(at);
  EXPECT_EQ(p.clicks(), 1);
  EXPECT_NEAR(p.Drawn("Play")->w, 200, 1e-3);
  // Released elsewhere: no click.
  p.Down(at);
  p.Move(off);
  p.Up(off);
  EXPECT_EQ(p.clicks(), 1);
  // The script's click finds the button's screen point.
  p.g.Click("Canvas/Play");
  EXPECT_EQ(p.clicks(), 2);
}

TEST(Ui, ButtonNotInteractableIsGreyAndDoesNothing) {
  Panel p;
  auto* b = p.Get("Play").GetComponent<Button>();
  b->interactable = false;
  p.g.Frames(1);
  EXPECT_TRUE(p.Drawn("Play")->greyed);
  EXPECT_TRUE(p.Drawn("Play/Label")->greyed);
  nlohmann::json j;
  b->DumpExtra(j);
  EXPECT_EQ(j["interactable"], false);
  p.Down({270, 330});
  EXPECT_TRUE(Engine::Get().pointerConsumed);  // still covers the world
  EXPECT_EQ(EventSystem::currentSelectedGameObject(), nullptr);
  EXPECT_NEAR(p.Drawn("Play")->w, 200, 1e-3);
  p.Up({270, 330});
  EXPECT_EQ(p.clicks(), 0);
}

TEST(Ui, PointerReachesTheWorldThroughNonTargets) {
  Panel p;
  struct Case {
    Vector2 at;
    bool consumed;
  } cases[] = {{{270, 330}, true},   // the button
               {{100, 100}, false},  // a picture that is no raycast target
               {{270, 800}, true}};  // the swipe surface
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
    p.Down(c.at);
    EXPECT_EQ(Engine::Get().pointerConsumed, c.consumed);
    p.Up(c.at);
    EXPECT_EQ(Engine::Get().pointerConsumed, c.consumed);
  }
  p.Get("Swipe").GetComponent<Image>()->blocksWorld = false;
  p.Down({270, 800});
  EXPECT_FALSE(Engine::Get().pointerConsumed);
  p.Up({270, 800});
}

struct DragLog : Behaviour, IBeginDragHandler, IDragHandler, IEndDragHandler {
  std::vector<std::string> events;
  std::vector<GameObject*> pressed;  // the event's pressed element at each call
  Vector2 last{0, 0};
  void Log(const char* what, PointerEventData& e) {
    events.push_back(what), pressed.push_back(e.pointerPress.get()), last = e.position;
  }
  void OnBeginDrag(PointerEventData& e) override { Log("begin", e); }
  void OnDrag(PointerEventData& e) override { Log("drag", e); }
  void OnEndDrag(PointerEventData& e) override { Log("end", e); }
};

TEST(Ui, DragEventsGoToTheElementUnderThePointer) {
  Panel p;
  auto& log = p.Get("Swipe").AddComponent<DragLog>();
  p.Down({100, 700});
  p.Move({102, 701});  // under the threshold
  EXPECT_TRUE(log.events.empty());
  p.Move({150, 720});
  p.Move({200, 740});
  p.Up({200, 740});
  EXPECT_EQ(log.events, (std::vector<std::string>{"begin", "drag", "drag", "end"}));
  EXPECT_EQ(log.last, Vector2(200, 740));
  // A tap is no drag; a drag started on the button does not reach the surface.
  log.events.clear();
  p.Down({100, 700});
  p.Up({100, 700});
  p.Down({270, 330});
  p.Move({270, 700});
  p.Up({270, 700});
  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(p.clicks(), 0);
}

// The pressed button goes away between press and release (a panel closing,
// a scene change): the events that follow see no pressed element, and the
// release clicks neither it nor the button now under the pointer.
TEST(Ui, PressedButtonDestroyedMidPressClicksNothing) {
  Panel p;
  auto& drags = p.canvas->AddComponent<DragLog>();  // the drag goes to the canvas above the button
  GameObject& under = GameObject::Create("Under");
  under.transform().SetParent(&p.canvas->transform(), false);
  under.transform().SetAsFirstSibling();  // drawn, and hit, below Play
  auto& rt = under.AddComponent<RectTransform>();
  rt.sizeDelta = {400, 200};
  rt.anchoredPosition = {0, -300};
  under.AddComponent<Image>();
  int underClicks = 0;
  under.AddComponent<Button>().AddListener(*p.canvas, [&underClicks] { ++underClicks; });
  p.g.Frames(1);

  GameObject* play = &p.Get("Play");
  p.Down({270, 330});
  p.Move({270, 360});  // past the drag threshold
  DestroyImmediate(*play);
  p.Move({270, 340});
  p.Up({270, 330});
  // Begin and the first drag before the button went, two drags and the end after.
  EXPECT_EQ(drags.events, (std::vector<std::string>{"begin", "drag", "drag", "drag", "end"}));
  EXPECT_EQ(drags.pressed, (std::vector<GameObject*>{play, play, nullptr, nullptr, nullptr}));
  EXPECT_EQ(p.clicks(), 0);
  EXPECT_EQ(underClicks, 0);
  EXPECT_EQ(EventSystem::currentSelectedGameObject(), nullptr);
  // The button below works on the next press.
  p.Down({270, 330});
  p.Up({270, 330});
  EXPECT_EQ(underClicks, 1);
}

struct CloseOnRelease : Behaviour, IPointerUpHandler {
  void OnPointerUp(PointerEventData&) override { DestroyImmediate(gameObject()); }
};

// The same when the release itself closes the pressed element: the click
// that would follow finds nothing to click.
TEST(Ui, ButtonClosedByItsReleaseHandlerClicksNothing) {
  Panel p;
  p.Get("Play").AddComponent<CloseOnRelease>();
  p.Get("Glass").GetComponent<Image>()->raycastTarget = true;  // something under the pointer once Play is gone
  p.Down({270, 330});
  p.Up({270, 330});
  EXPECT_EQ(p.canvas->transform().Find("Play"), nullptr);
  EXPECT_EQ(p.clicks(), 0);
  EXPECT_FALSE(Debug::Contains("interface event"));
}

TEST(Ui, ListenerEndsWithItsOwner) {
  Panel p;
  auto* play = p.Get("Play").GetComponent<Button>();
  GameObject& ownerObject = GameObject::Create("Owner");
  auto& owner = ownerObject.AddComponent<test::Probe>();
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  int stays = 0;
  play->AddListener(owner, [&owner, held] { ++owner.count, ++*held; });
  play->AddListener(*p.canvas, [&stays] { ++stays; });
  held.reset();
  p.g.Click("Canvas/Play");
  EXPECT_EQ(owner.count, 1);
  DestroyImmediate(ownerObject);  // its listener would now write into freed memory
  p.g.Click("Canvas/Play");
  EXPECT_EQ(stays, 2);
  EXPECT_EQ(p.clicks(), 2);
  EXPECT_TRUE(watch.expired());  // dropped, and what it held with it
}

TEST(Ui, ClickBindingErrorsNameTheProblem) {
  test::Game g;
  LoadContext ctx;
  ctx.file = "panel.json";
  PersistentCall call;
  for (auto [j, msg] : {std::pair{R"({"target": "X", "type": "NoSuchType", "op": "Count"})", "unknown component type"},
                        std::pair{R"({"target": "X", "type": "Probe", "op": "Nope"})", "no operation \"Nope\""},
                        std::pair{R"({"op": "Count"})", "a click handler is"}}) {
    try {
      FieldCodec<PersistentCall>::Read(call, nlohmann::json::parse(j), ctx, "onClick[0]");
      ADD_FAILURE() << j;
    } catch (const LoadError& e) {
      EXPECT_NE(std::string(e.what()).find(msg), std::string::npos) << e.what();
    }
  }
}

// The layout keeps what it found and skips what did not change, so every
// kind of change made after a run of still frames must still reach the
// screen: a field written directly, the screen, a component or a child
// added or removed, an object moved to another parent or copied.
struct RelayoutCase {
  const char* name;
  std::function<void(Panel&)> change;
  std::function<void(Panel&)> check;
};
RectTransform& RectOf(Panel& p, const std::string& path) { return *p.Get(path).GetComponent<RectTransform>(); }

class UiRelayout : public testing::TestWithParam<RelayoutCase> {};

TEST_P(UiRelayout, ChangeAfterStillFramesIsLaidOut) {
  Panel p;
  p.g.Frames(3);
  ASSERT_NEAR(RectOf(p, "Play/Label").rect().width, 400, 1e-3);
  GetParam().change(p);
  p.g.Frames(1);
  GetParam().check(p);
}

const RelayoutCase kRelayoutCases[] = {
    {"ParentSize", [](Panel& p) { RectOf(p, "Play").sizeDelta.x = 600; },
     [](Panel& p) { EXPECT_NEAR(RectOf(p, "Play/Label").rect().width, 600, 1e-3); }},
    {"Anchors",
     [](Panel& p) {
       RectOf(p, "Play/Label").anchorMax = {0.5f, 1};
     },
     [](Panel& p) {
       EXPECT_NEAR(RectOf(p, "Play/Label").rect().width, 200, 1e-3);
       EXPECT_NEAR(p.Get("Play/Label").transform().position().x, 270 - 50, 1e-3);  // screen pixels
     }},
    {"Pivot",
     [](Panel& p) {
       RectOf(p, "Corner").pivot = {0, 0};
     },
     [](Panel& p) { EXPECT_NEAR(RectOf(p, "Corner").rect().x, 0, 1e-3); }},
    {"AnchoredPositionMovesChildren", [](Panel& p) { RectOf(p, "Play").anchoredPosition.x = 100; },
     [](Panel& p) { EXPECT_NEAR(p.Get("Play/Label").transform().position().x, 270 + 50, 1e-3); }},
    {"Screen",
     [](Panel&) {
       Screen::width = 1080;
       Screen::height = 2340;  // taller: the canvas grows, its units stay
     },
     [](Panel& p) {
       Vector3 play = p.Get("Play").transform().position();
       EXPECT_NEAR(play.x, 540, 1e-3);
       EXPECT_NEAR(play.y, 1170 - 300, 1e-3);
       EXPECT_NEAR(RectOf(p, "Glass").rect().height, 1170, 1e-3);
     }},
    {"RectAddedWithAChild",
     [](Panel& p) {
       GameObject& counter = p.Get("Counter");
       counter.AddComponent<RectTransform>().sizeDelta = {50, 50};
       auto& dot = GameObject::Create("Dot", &counter.transform()).AddComponent<RectTransform>();
       dot.anchorMin = {0, 0};
       dot.anchorMax = {1, 1};
       dot.sizeDelta = {0, 0};
     },
     [](Panel& p) { EXPECT_NEAR(RectOf(p, "Counter/Dot").rect().width, 50, 1e-3); }},
    {"Reparented", [](Panel& p) { p.Get("Play/Label").transform().SetParent(&p.Get("Corner").transform(), false); },
     [](Panel& p) { EXPECT_NEAR(RectOf(p, "Corner/Label").rect().width, 120, 1e-3); }},
    // The parent's rect gone, the child sizes against nothing (and the
    // layout holds no pointer to the destroyed component).
    {"ParentRectDestroyed", [](Panel& p) { DestroyImmediate(RectOf(p, "Play")); },
     [](Panel& p) { EXPECT_NEAR(RectOf(p, "Play/Label").rect().width, 0, 1e-3); }},
    {"ElementDestroyed", [](Panel& p) { DestroyImmediate(p.Get("Play")); },
     [](Panel& p) { EXPECT_NEAR(RectOf(p, "Corner").rect().width, 120, 1e-3); }},
    {"Copied",
     [](Panel& p) {
       GameObject& copy = Instantiate(p.Get("Play"), &p.canvas->transform());
       copy.name = "Copy";
       copy.GetComponent<RectTransform>()->anchoredPosition.y = 0;
       copy.GetComponent<RectTransform>()->sizeDelta.x = 800;
     },
     [](Panel& p) {
       EXPECT_NEAR(p.Get("Copy").transform().position().y, 480, 1e-3);
       EXPECT_NEAR(RectOf(p, "Copy/Label").rect().width, 800, 1e-3);
       EXPECT_NEAR(RectOf(p, "Play/Label").rect().width, 400, 1e-3);
     }},
};
INSTANTIATE_TEST_SUITE_P(Ui, UiRelayout, testing::ValuesIn(kRelayoutCases),
                         [](const testing::TestParamInfo<RelayoutCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace nest
