// Runs the component fixture scenes (tests/fixtures/components) headless.
#pragma once
#include <string>

#include "platform/input.h"
#include "platform/physics.h"
#include "platform/scene.h"
#include "support/harness.h"

namespace nest::test {

inline GameOptions ComponentsFixture() {
  GameOptions o;
  o.assetRoot = NEST_TEST_DIR "/fixtures/components";
  return o;
}

// Touches and the secondary button, which the harness does not send.
inline void PushTouch(InputEvent::Kind k, int finger, Vector2 world) {
  InputEvent e{k};
  e.pos = Game::WorldToScreen(world);
  e.button = -1;
  e.fingerId = finger;
  Input::Push(e);
}
inline void PushButton(InputEvent::Kind k, int button, Vector2 world) {
  InputEvent e{k};
  e.pos = Game::WorldToScreen(world);
  e.button = button;
  Input::Push(e);
}

inline int ChildCount(const GameObject* o) { return o ? int(o->children().size()) : -1; }

}  // namespace nest::test
