// The window's SDL events as the engine's input events: mouse and touch in
// logical screen pixels (origin bottom left, letterboxed), keys by name, the
// phone's back button as Escape. Window and app events come back as requests
// for the window loop.
#pragma once
#include <SDL.h>

#include <map>
#include <vector>

#include "platform/input.h"

namespace nest {

// Window points to the logical screen, for a window of this size.
Vector2 WindowToLogical(int windowW, int windowH, float x, float y);
KeyCode KeyFromSdl(SDL_Keycode k);

class EventTranslator {
 public:
  enum class Request { None, Quit, Pause, Resume, ToggleFullscreen };

  // Appends the input events `ev` makes to `out` and says what else the
  // window loop must do. `windowW` x `windowH` is the window's size in points.
  Request Translate(const SDL_Event& ev, int windowW, int windowH, std::vector<InputEvent>& out);
  // Minimised or in the background: no frames run until it is restored.
  bool minimised() const { return minimised_; }

 private:
  Request WindowEvent(Uint8 event);
  void Finger(const SDL_TouchFingerEvent& f, Uint32 type, int windowW, int windowH, std::vector<InputEvent>& out);

  std::map<SDL_FingerID, int> fingers_;  // SDL's finger ids to the engine's, numbered as they arrive
  int nextFinger_ = 0;
  bool minimised_ = false;
};

}  // namespace nest
