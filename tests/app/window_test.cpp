// The desktop window's parts: SDL events as the engine's input, the frame
// pacing, and a whole windowed run of the real binary.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/event_translator.h"
#include "app/frame_pacer.h"
#include "support/harness.h"

using namespace nest;
using Request = EventTranslator::Request;

namespace {

// The logical screen these tests expect, whatever a test before left.
class WindowEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    w0_ = Screen::width, h0_ = Screen::height;
    Screen::width = 540, Screen::height = 960;
  }
  void TearDown() override { Screen::width = w0_, Screen::height = h0_; }

  std::vector<InputEvent> Feed(const SDL_Event& ev, Request expected = Request::None, int w = 540, int h = 960) {
    std::vector<InputEvent> out;
    EXPECT_EQ(translator.Translate(ev, w, h, out), expected);
    return out;
  }
  EventTranslator translator;

 private:
  int w0_ = 0, h0_ = 0;
};

SDL_Event Mouse(Uint32 type, int x, int y, Uint8 button = SDL_BUTTON_LEFT, Uint32 which = 0) {
  SDL_Event ev{};
  ev.type = type;
  if (type == SDL_MOUSEMOTION) {
    ev.motion.x = x, ev.motion.y = y, ev.motion.which = which;
  } else {
    ev.button.x = x, ev.button.y = y, ev.button.button = button, ev.button.which = which;
  }
  return ev;
}

SDL_Event Finger(Uint32 type, SDL_FingerID id, float x, float y) {
  SDL_Event ev{};
  ev.type = type;
  ev.tfinger.fingerId = id, ev.tfinger.x = x, ev.tfinger.y = y;
  return ev;
}

SDL_Event Key(Uint32 type, SDL_Keycode k, Uint8 repeat = 0) {
  SDL_Event ev{};
  ev.type = type;
  ev.key.keysym.sym = k, ev.key.repeat = repeat;
  return ev;
}

SDL_Event Window(Uint8 event) {
  SDL_Event ev{};
  ev.type = SDL_WINDOWEVENT;
  ev.window.event = event;
  return ev;
}

}  // namespace

TEST_F(WindowEvents, MousePositionsAreLogicalPixelsFromTheBottomLeft) {
  struct Case {
    const char* what;
    int windowW, windowH, x, y;
    float lx, ly;
  } cases[] = {
      {"top left of an exact window", 540, 960, 0, 0, 0, 960},
      {"centre", 540, 960, 270, 480, 270, 480},
      {"twice the size", 1080, 1920, 1080, 1920, 540, 0},
      {"wide window: bars left and right", 1080, 960, 270, 0, 0, 960},
      {"wide window: middle", 1080, 960, 540, 480, 270, 480},
      {"tall window: bars above and below", 540, 1160, 0, 100, 0, 960},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto out = Feed(Mouse(SDL_MOUSEBUTTONDOWN, c.x, c.y), Request::None, c.windowW, c.windowH);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].kind, InputEvent::PointerDown);
    EXPECT_EQ(out[0].button, 0);
    EXPECT_NEAR(out[0].pos.x, c.lx, 0.01);
    EXPECT_NEAR(out[0].pos.y, c.ly, 0.01);
  }
  EXPECT_EQ(Feed(Mouse(SDL_MOUSEBUTTONUP, 0, 0, SDL_BUTTON_RIGHT))[0].button, 1);
  EXPECT_EQ(Feed(Mouse(SDL_MOUSEMOTION, 10, 10))[0].kind, InputEvent::PointerMove);
  // Touches also come as mouse events from SDL: they are taken as touches only.
  EXPECT_TRUE(Feed(Mouse(SDL_MOUSEBUTTONDOWN, 5, 5, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID)).empty());
  EXPECT_TRUE(Feed(Mouse(SDL_MOUSEMOTION, 5, 5, 0, SDL_TOUCH_MOUSEID)).empty());
}

TEST_F(WindowEvents, FingersAreNumberedAsTheyArrive) {
  auto a = Feed(Finger(SDL_FINGERDOWN, 900, 0.5f, 0.5f));
  auto b = Feed(Finger(SDL_FINGERDOWN, 77, 0.f, 1.f));
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(a[0].fingerId, 0);
  EXPECT_EQ(b[0].fingerId, 1);
  EXPECT_EQ(b[0].button, -1);
  EXPECT_NEAR(a[0].pos.x, 270, 0.01);
  EXPECT_NEAR(b[0].pos.y, 0, 0.01);
  auto moved = Feed(Finger(SDL_FINGERMOTION, 900, 0.25f, 0.5f));
  ASSERT_EQ(moved.size(), 1u);
  EXPECT_EQ(moved[0].kind, InputEvent::PointerMove);
  EXPECT_EQ(moved[0].fingerId, 0);
  EXPECT_EQ(Feed(Finger(SDL_FINGERUP, 900, 0.25f, 0.5f))[0].kind, InputEvent::PointerUp);
  // Gone after its release, and one never seen going down is not made up.
  EXPECT_TRUE(Feed(Finger(SDL_FINGERMOTION, 900, 0.3f, 0.5f)).empty());
  EXPECT_TRUE(Feed(Finger(SDL_FINGERUP, 5, 0.3f, 0.5f)).empty());
  EXPECT_EQ(Feed(Finger(SDL_FINGERDOWN, 900, 0.5f, 0.5f))[0].fingerId, 2);
}

TEST_F(WindowEvents, KeysAndTheBackButton) {
  struct Case {
    SDL_Keycode sdl;
    KeyCode key;
  } cases[] = {{SDLK_c, KeyCode::C},
               {SDLK_7, KeyCode::Alpha7},
               {SDLK_ESCAPE, KeyCode::Escape},
               {SDLK_AC_BACK, KeyCode::Escape},
               {SDLK_LEFT, KeyCode::LeftArrow},
               {SDLK_RETURN, KeyCode::Return}};
  for (const Case& c : cases) {
    auto down = Feed(Key(SDL_KEYDOWN, c.sdl));
    ASSERT_EQ(down.size(), 1u) << c.sdl;
    EXPECT_EQ(down[0].kind, InputEvent::KeyDown);
    EXPECT_EQ(down[0].key, c.key) << c.sdl;
    EXPECT_EQ(Feed(Key(SDL_KEYUP, c.sdl))[0].kind, InputEvent::KeyUp);
  }
  EXPECT_TRUE(Feed(Key(SDL_KEYDOWN, SDLK_c, 1)).empty());  // held keys repeat: one press only
  EXPECT_TRUE(Feed(Key(SDL_KEYDOWN, SDLK_F5)).empty());
  // F11 switches full screen, and the game sees the key too.
  EXPECT_EQ(Feed(Key(SDL_KEYDOWN, SDLK_F11), Request::ToggleFullscreen).size(), 1u);
  Feed(Key(SDL_KEYUP, SDLK_F11), Request::None);
}

TEST_F(WindowEvents, MinimisingPausesUntilRestored) {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  Feed(quit, Request::Quit);
  Feed(Window(SDL_WINDOWEVENT_FOCUS_LOST), Request::Pause);
  EXPECT_FALSE(translator.minimised());
  Feed(Window(SDL_WINDOWEVENT_FOCUS_GAINED), Request::Resume);
  Feed(Window(SDL_WINDOWEVENT_MINIMIZED), Request::Pause);
  EXPECT_TRUE(translator.minimised());
  // Focus alone does not bring back a minimised window.
  Feed(Window(SDL_WINDOWEVENT_FOCUS_GAINED), Request::None);
  EXPECT_TRUE(translator.minimised());
  Feed(Window(SDL_WINDOWEVENT_RESTORED), Request::Resume);
  EXPECT_FALSE(translator.minimised());
  // A phone's app going to the background and back.
  SDL_Event bg{};
  bg.type = SDL_APP_WILLENTERBACKGROUND;
  Feed(bg, Request::Pause);
  EXPECT_TRUE(translator.minimised());
  bg.type = SDL_APP_DIDENTERFOREGROUND;
  Feed(bg, Request::Resume);
  EXPECT_FALSE(translator.minimised());
}

TEST(FramePacer, FramesKeepTheirSlotAndAStallStartsAfresh) {
  const double period = 1.0 / 60.0;
  double now = 100;
  std::vector<double> sleeps;
  FramePacer pacer(
      period, [&] { return now; },
      [&](double s) {
        sleeps.push_back(s);
        now += s;
      });
  // A quick frame waits out the rest of its slot.
  now += 0.005;
  pacer.EndFrame();
  ASSERT_EQ(sleeps.size(), 1u);
  EXPECT_NEAR(sleeps[0], period - 0.005, 1e-9);
  EXPECT_NEAR(now, 100 + period, 1e-9);
  // A slow frame is made up by the next ones: no wait, then a shorter one.
  now += period * 1.5;
  pacer.EndFrame();
  EXPECT_EQ(sleeps.size(), 1u);
  now += period * 0.25;
  pacer.EndFrame();
  ASSERT_EQ(sleeps.size(), 2u);
  EXPECT_NEAR(sleeps[1], period * 0.25, 1e-9);
  // A one-second stall is not caught up with a burst of unpaced frames.
  now += 1.0;
  pacer.EndFrame();
  now += 0.001;
  pacer.EndFrame();
  ASSERT_EQ(sleeps.size(), 3u);
  EXPECT_NEAR(sleeps[2], period - 0.001, 1e-9);
  // Nor is a pause: Restart counts from now.
  now += 30;
  pacer.Restart();
  pacer.EndFrame();
  ASSERT_EQ(sleeps.size(), 4u);
  EXPECT_NEAR(sleeps[3], period, 1e-9);
}

TEST(Window, RunsTheGameInAWindowAndClosesCleanly) {
  // SDL's offscreen video driver gives a real window and renderer without a display.
  std::string dir = test::MakeTempDir("nest-window");
  std::string png = dir + "/frame.png", dump = dir + "/dump.json";
  // Under the sanitizers, leak checking is off for this run only: SDL loads
  // the video driver's libraries at run time and unloads them at exit, and
  // LeakSanitizer reports what they keep (about 7 KB, in modules it can no
  // longer name) as this program's leak.
  std::string cmd = std::string("SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy ") +
                    "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 " + NEST_BINARY + " --data-dir " + dir +
                    " --level 1 --seconds 0.5 --screenshot " + png + " --dump " + dump + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream in(dump);
  nlohmann::json d = nlohmann::json::parse(in, nullptr, false);
  ASSERT_FALSE(d.is_discarded());
  EXPECT_EQ(d["scene"]["name"], "Rope");
  EXPECT_NEAR(d["time"].get<double>(), 0.5, 1e-6);  // 30 frames of 1/60 s
  SDL_Surface* s = IMG_Load(png.c_str());
  ASSERT_TRUE(s) << png;
  EXPECT_EQ(s->w, 540);
  EXPECT_EQ(s->h, 960);
  SDL_FreeSurface(s);
  EXPECT_TRUE(std::ifstream(dir + "/prefs.sqlite").good());  // progress saved at the end
  test::RemoveTree(dir);
}
