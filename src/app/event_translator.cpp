/*
 * Turns SDL events into the game's input events and into requests to pause, resume, quit or toggle
 * fullscreen. Translate is the entry point: it appends input to the caller's list and returns the
 * request. Between events it remembers whether the window is minimised and which number each
 * touching finger was given.
 */
#include "app/event_translator.h"

#include "platform/render.h"

namespace nest {

KeyCode KeyFromSdl(SDL_Keycode k) {
  // Relies on letters being consecutive in both enums: SDLK_c is SDLK_a + 2, so it becomes A + 2.
  if (k >= SDLK_a && k <= SDLK_z) return KeyCode(int(KeyCode::A) + (k - SDLK_a));
  if (k >= SDLK_0 && k <= SDLK_9) return KeyCode(int(KeyCode::Alpha0) + (k - SDLK_0));
  switch (k) {
    case SDLK_ESCAPE:
    case SDLK_AC_BACK:
      return KeyCode::Escape;  // the phone's back button
    case SDLK_SPACE:
      return KeyCode::Space;
    case SDLK_RETURN:
      return KeyCode::Return;
    case SDLK_BACKSPACE:
      return KeyCode::Backspace;
    case SDLK_TAB:
      return KeyCode::Tab;
    case SDLK_LEFT:
      return KeyCode::LeftArrow;
    case SDLK_RIGHT:
      return KeyCode::RightArrow;
    case SDLK_UP:
      return KeyCode::UpArrow;
    case SDLK_DOWN:
      return KeyCode::DownArrow;
    case SDLK_F11:
      return KeyCode::F11;
    default:
      return KeyCode::None;
  }
}

// Maps window pixels to logical units and flips y to point up. With a picture at x 100, 800 wide,
// and a logical width of 400, window x 500 gives (500 - 100) * 400 / 800 = 200. Points on the bars
// fall outside the logical range and are not clamped.
Vector2 WindowToLogical(int windowW, int windowH, float x, float y) {
  DrawRect r = LetterboxRect(windowW, windowH);
  // An empty picture area would otherwise divide by zero.
  if (r.w <= 0 || r.h <= 0) return {0, 0};
  float lx = (x - r.x) * float(Screen::width) / r.w;
  float ly = float(Screen::height) - (y - r.y) * float(Screen::height) / r.h;
  return {lx, ly};
}

EventTranslator::Request EventTranslator::WindowEvent(Uint8 event) {
  switch (event) {
    case SDL_WINDOWEVENT_MINIMIZED:
      minimised_ = true;
      return Request::Pause;
    case SDL_WINDOWEVENT_RESTORED:
      minimised_ = false;
      return Request::Resume;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      return Request::Pause;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      // Focus gained while minimised does not resume; that waits for the restore event.
      return minimised_ ? Request::None : Request::Resume;
    default:
      return Request::None;
  }
}

void EventTranslator::Finger(const SDL_TouchFingerEvent& f, Uint32 type, int windowW, int windowH,
                             std::vector<InputEvent>& out) {
  // Each touch gets the next number, even when SDL reuses a finger id.
  if (type == SDL_FINGERDOWN) fingers_[f.fingerId] = nextFinger_++;
  auto it = fingers_.find(f.fingerId);
  if (it == fingers_.end()) return;  // a finger that went down before the window saw it
  InputEvent e{type == SDL_FINGERDOWN ? InputEvent::PointerDown
               : type == SDL_FINGERUP ? InputEvent::PointerUp
                                      : InputEvent::PointerMove};
  // SDL gives touch positions as fractions of the window: 0.5 in a window 1280 wide is pixel 640.
  e.pos = WindowToLogical(windowW, windowH, f.x * float(windowW), f.y * float(windowH));
  // Tells touches from mouse events, which carry 0 to 2.
  e.button = -1;
  e.fingerId = it->second;
  out.push_back(e);
  // Erased only after the number was copied into the event.
  if (type == SDL_FINGERUP) fingers_.erase(it);
}

EventTranslator::Request EventTranslator::Translate(const SDL_Event& ev, int windowW, int windowH,
                                                    std::vector<InputEvent>& out) {
  switch (ev.type) {
    case SDL_QUIT:
      return Request::Quit;
    case SDL_WINDOWEVENT:
      return WindowEvent(ev.window.event);
    case SDL_APP_WILLENTERBACKGROUND:
      minimised_ = true;
      return Request::Pause;
    case SDL_APP_DIDENTERFOREGROUND:
      minimised_ = false;
      return Request::Resume;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // A held key thus gives a single KeyDown.
      if (ev.key.repeat) return Request::None;
      bool down = ev.type == SDL_KEYDOWN;
      KeyCode k = KeyFromSdl(ev.key.keysym.sym);
      if (k != KeyCode::None) {
        InputEvent e{down ? InputEvent::KeyDown : InputEvent::KeyUp};
        e.key = k;
        out.push_back(e);
      }
      // F11 is also passed on as a key. Only the press toggles, or the release would undo it.
      return down && ev.key.keysym.sym == SDLK_F11 ? Request::ToggleFullscreen : Request::None;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      if (ev.button.which == SDL_TOUCH_MOUSEID) return Request::None;  // touches arrive as touches
      InputEvent e{ev.type == SDL_MOUSEBUTTONDOWN ? InputEvent::PointerDown : InputEvent::PointerUp};
      e.pos = WindowToLogical(windowW, windowH, float(ev.button.x), float(ev.button.y));
      // Left is 0, right is 1, and other buttons share 2.
      e.button = ev.button.button == SDL_BUTTON_LEFT ? 0 : ev.button.button == SDL_BUTTON_RIGHT ? 1 : 2;
      out.push_back(e);
      return Request::None;
    }
    case SDL_MOUSEMOTION: {
      // SDL also reports touches as mouse motion; passing it on would count each move twice.
      if (ev.motion.which == SDL_TOUCH_MOUSEID) return Request::None;
      InputEvent e{InputEvent::PointerMove};
      e.pos = WindowToLogical(windowW, windowH, float(ev.motion.x), float(ev.motion.y));
      e.button = 0;
      out.push_back(e);
      return Request::None;
    }
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
      Finger(ev.tfinger, ev.type, windowW, windowH, out);
      return Request::None;
    default:
      return Request::None;
  }
}

}  // namespace nest
