// Pointer, touch and key state, fed by the window's events or by a script.
#pragma once
#include <string>
#include <vector>

#include "platform/math.h"

namespace nest {

enum class KeyCode {
  None,
  A,
  B,
  C,
  D,
  E,
  F,
  G,
  H,
  I,
  J,
  K,
  L,
  M,
  N,
  O,
  P,
  Q,
  R,
  S,
  T,
  U,
  V,
  W,
  X,
  Y,
  Z,
  Alpha0,
  Alpha1,
  Alpha2,
  Alpha3,
  Alpha4,
  Alpha5,
  Alpha6,
  Alpha7,
  Alpha8,
  Alpha9,
  Escape,
  Space,
  Return,
  Backspace,
  Tab,
  LeftArrow,
  RightArrow,
  UpArrow,
  DownArrow,
  F11,
  Count
};
KeyCode KeyCodeFromName(const std::string& name);  // "C", "Escape", "F11"; None if unknown
std::string KeyCodeName(KeyCode k);

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };
struct Touch {
  int fingerId = 0;
  Vector2 position{0, 0};  // screen pixels, origin bottom left
  Vector2 deltaPosition{0, 0};
  TouchPhase phase = TouchPhase::Began;
};

// Raw events, in screen pixels with the origin at the bottom left.
struct InputEvent {
  enum Kind { PointerDown, PointerMove, PointerUp, KeyDown, KeyUp } kind;
  Vector2 pos{0, 0};
  int button = 0;  // mouse button, or -1 for a touch
  int fingerId = 0;
  KeyCode key = KeyCode::None;
};

class Input {
 public:
  static bool GetMouseButtonDown(int button);
  static bool GetMouseButton(int button);
  static bool GetMouseButtonUp(int button);
  static Vector3 mousePosition();
  static bool GetKeyDown(KeyCode k);
  static bool GetKey(KeyCode k);
  static bool GetKeyUp(KeyCode k);
  static int touchCount();
  static Touch GetTouch(int i);
  static bool anyPointerEvent();

  // Engine side.
  static void Push(const InputEvent& e);
  static void BeginFrame();  // applies the queued events (frame step 1)
  // Forgets every queued event and held key or pointer, as a new engine run
  // does: for a harness that plays many inputs through one run.
  static void Reset();
};

struct Screen {
  static inline int width = 540;
  static inline int height = 960;
  static inline float dpi = 160;
};

}  // namespace nest
