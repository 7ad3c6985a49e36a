/*
 * Turns a queue of raw pointer and key events into state that game code polls frame by frame. Push
 * only appends; BeginFrame clears the one-frame flags and then applies queued events to the button
 * and key tables, the touch list and the mouse position, which the getters read. It can stop
 * before the queue is empty, and the events left over are applied in order by a later BeginFrame.
 * All of it shares one State, in which the primary finger links touches to mouse button 0.
 */
#include "platform/input.h"

#include <algorithm>
#include <array>
#include <deque>
#include <map>

#include "platform/boot_state.h"

namespace nest {

namespace {
// held lasts from press to release, while down and up are cleared at the start of the next
// BeginFrame.
struct PointerState {
  bool held = false, down = false, up = false;
};
struct State {
  std::deque<InputEvent> queue;
  std::array<PointerState, 3> mouse{};
  Vector2 mousePos{0, 0};
  std::array<bool, size_t(KeyCode::Count)> keyHeld{}, keyDown{}, keyUp{};
  std::vector<Touch> touches;
  // The finger that drives mouse button 0, or -1. Only a PointerDown claims the slot, so a second
  // finger already resting on the screen is not promoted when the primary one lifts.
  int primaryFinger = -1;
  bool anyPointer = false;
};
State& S() { return BootState<State>(); }
// The screen's size comes with each boot's configuration; its density starts at the default.
NEST_BOOT_RESET(Screen::dpi = 160);

const std::map<std::string, KeyCode>& names() {
  static std::map<std::string, KeyCode> m = [] {
    std::map<std::string, KeyCode> r;
    // Letters and digits are computed by offset, so A to Z and Alpha0 to Alpha9 must stay unbroken
    // runs in KeyCode: "C" is i = 2, hence A + 2.
    for (int i = 0; i < 26; ++i) r[std::string(1, char('A' + i))] = KeyCode(int(KeyCode::A) + i);
    for (int i = 0; i < 10; ++i) r[std::string(1, char('0' + i))] = KeyCode(int(KeyCode::Alpha0) + i);
    r["Escape"] = KeyCode::Escape;
    r["Space"] = KeyCode::Space;
    r["Return"] = KeyCode::Return;
    r["Backspace"] = KeyCode::Backspace;
    r["Tab"] = KeyCode::Tab;
    r["Left"] = KeyCode::LeftArrow;
    r["Right"] = KeyCode::RightArrow;
    r["Up"] = KeyCode::UpArrow;
    r["Down"] = KeyCode::DownArrow;
    r["F11"] = KeyCode::F11;
    return r;
  }();
  return m;
}
}  // namespace

KeyCode KeyCodeFromName(const std::string& n) {
  auto it = names().find(n);
  if (it != names().end()) return it->second;
  // A single lower-case letter falls back to its capital: "c" gives A + 2, which is C. Longer
  // names stay case-sensitive, so "escape" ends as None.
  if (n.size() == 1 && n[0] >= 'a' && n[0] <= 'z') return KeyCode(int(KeyCode::A) + (n[0] - 'a'));
  return KeyCode::None;
}
std::string KeyCodeName(KeyCode k) {
  for (auto& [n, v] : names())
    if (v == k) return n;
  return "None";
}

// The range test comes first and short-circuits, so a button outside 0 to 2 reads as false and
// does not index the array.
bool Input::GetMouseButtonDown(int b) { return b >= 0 && b < 3 && S().mouse[size_t(b)].down; }
bool Input::GetMouseButton(int b) { return b >= 0 && b < 3 && S().mouse[size_t(b)].held; }
bool Input::GetMouseButtonUp(int b) { return b >= 0 && b < 3 && S().mouse[size_t(b)].up; }
Vector3 Input::mousePosition() { return {S().mousePos.x, S().mousePos.y, 0}; }
// The key indexes the array directly, so it must lie below KeyCode::Count.
bool Input::GetKeyDown(KeyCode k) { return S().keyDown[size_t(k)]; }
bool Input::GetKey(KeyCode k) { return S().keyHeld[size_t(k)]; }
bool Input::GetKeyUp(KeyCode k) { return S().keyUp[size_t(k)]; }
int Input::touchCount() { return int(S().touches.size()); }
Touch Input::GetTouch(int i) {
  auto& t = S().touches;
  // An index out of range gives a default Touch, whose phase is Began and whose finger is 0; bound
  // the index by touchCount to tell it from a real one.
  return i >= 0 && size_t(i) < t.size() ? t[size_t(i)] : Touch{};
}
bool Input::anyPointerEvent() { return S().anyPointer; }
void Input::Push(const InputEvent& e) { S().queue.push_back(e); }

void Input::Reset() { S() = State{}; }

void Input::BeginFrame() {
  auto& s = S();
  for (auto& m : s.mouse) m.down = m.up = false;
  s.keyDown.fill(false);
  s.keyUp.fill(false);
  s.anyPointer = false;
  // Ended touches leave; the rest are stationary until they move.
  std::erase_if(s.touches,
                [](const Touch& t) { return t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled; });
  for (auto& t : s.touches) {
    t.phase = TouchPhase::Stationary;
    t.deltaPosition = {0, 0};
  }
  // A press and a release of the same button in one frame would be lost to
  // GetMouseButtonDown; the release waits for the next frame instead.
  while (!s.queue.empty()) {
    InputEvent e = s.queue.front();
    // The event has been copied but not popped, so breaking here leaves the release at the front.
    // The next BeginFrame clears down before it gets here, so the release then goes through.
    if (e.kind == InputEvent::PointerUp && e.button >= 0 && e.button < 3 && s.mouse[size_t(e.button)].down) break;
    if (e.kind == InputEvent::PointerUp && e.button < 0) {
      // The same rule for a touch: applying the release now would overwrite Began with Ended, and
      // a poller would not see the touch begin.
      bool began = false;
      for (auto& t : s.touches)
        if (t.fingerId == e.fingerId && t.phase == TouchPhase::Began) began = true;
      if (began) break;
    }
    s.queue.pop_front();
    switch (e.kind) {
      case InputEvent::PointerDown:
      case InputEvent::PointerMove:
      case InputEvent::PointerUp: {
        s.anyPointer = true;
        bool drivesMouse = e.button >= 0;
        if (e.button < 0) {
          // A touch: the first finger down also drives the primary pointer.
          auto it = std::find_if(s.touches.begin(), s.touches.end(), [&](auto& t) { return t.fingerId == e.fingerId; });
          if (e.kind == InputEvent::PointerDown) {
            // A repeated PointerDown for a finger already listed adds no second entry.
            if (it == s.touches.end()) s.touches.push_back({e.fingerId, e.pos, {0, 0}, TouchPhase::Began});
            if (s.primaryFinger < 0) s.primaryFinger = e.fingerId;
          } else if (it != s.touches.end()) {
            it->deltaPosition = e.pos - it->position;
            it->position = e.pos;
            if (e.kind == InputEvent::PointerUp)
              it->phase = TouchPhase::Ended;
            else if (it->phase != TouchPhase::Began)
              it->phase = TouchPhase::Moved;
          }
          // Decided before primaryFinger is cleared on the next line; the other way round, the
          // lifting finger's release would not reach mouse button 0.
          drivesMouse = e.fingerId == s.primaryFinger;
          if (e.kind == InputEvent::PointerUp && e.fingerId == s.primaryFinger) s.primaryFinger = -1;
        }
        if (drivesMouse) {
          // A touch carries button -1 and so lands in slot 0.
          size_t b = e.button >= 0 && e.button < 3 ? size_t(e.button) : 0;
          s.mousePos = e.pos;
          if (e.kind == InputEvent::PointerDown) {
            s.mouse[b].down = !s.mouse[b].held;
            s.mouse[b].held = true;
          } else if (e.kind == InputEvent::PointerUp) {
            // A release with no press before it raises no up flag.
            if (s.mouse[b].held) s.mouse[b].up = true;
            s.mouse[b].held = false;
          }
        }
        break;
      }
      case InputEvent::KeyDown:
        // A KeyDown for a key already held, such as an automatic repeat, does not count as a new
        // press.
        if (!s.keyHeld[size_t(e.key)]) s.keyDown[size_t(e.key)] = true;
        s.keyHeld[size_t(e.key)] = true;
        break;
      case InputEvent::KeyUp:
        // When other events sit between a key's press and its release, both are applied in one
        // frame: keyDown and keyUp are then true together while keyHeld is false.
        if (s.keyHeld[size_t(e.key)]) s.keyUp[size_t(e.key)] = true;
        s.keyHeld[size_t(e.key)] = false;
        break;
    }
    // A key pressed and released within one frame still shows as pressed.
    if (e.kind == InputEvent::KeyDown && !s.queue.empty() && s.queue.front().kind == InputEvent::KeyUp &&
        s.queue.front().key == e.key)
      break;
  }
}

}  // namespace nest
