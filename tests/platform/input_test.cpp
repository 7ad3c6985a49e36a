// Keys through the engine's frames: pressed, held, released, a press and
// release within one frame, and nothing held over into the next engine run.
#include <gtest/gtest.h>

#include <array>

#include "platform/input.h"
#include "support/harness.h"

using namespace nest;
using namespace nest::test;

namespace {

void Push(InputEvent::Kind kind, KeyCode key) {
  InputEvent e{kind};
  e.key = key;
  Input::Push(e);
}

// Down, held, up as the frame sees them.
std::array<bool, 3> KeyState(KeyCode k) { return {Input::GetKeyDown(k), Input::GetKey(k), Input::GetKeyUp(k)}; }

TEST(Keys, DownHeldAndUpEachLastTheirFrame) {
  Game g(EngineFixture());
  using S = std::array<bool, 3>;
  Push(InputEvent::KeyDown, KeyCode::Space);
  g.Frames(1);
  EXPECT_EQ(KeyState(KeyCode::Space), (S{true, true, false}));
  g.Frames(1);
  EXPECT_EQ(KeyState(KeyCode::Space), (S{false, true, false}));
  Push(InputEvent::KeyUp, KeyCode::Space);
  g.Frames(1);
  EXPECT_EQ(KeyState(KeyCode::Space), (S{false, false, true}));
  g.Frames(1);
  EXPECT_EQ(KeyState(KeyCode::Space), (S{false, false, false}));
  // Pressed and released between two frames: pressed in one, released in the next.
  g.Key("Escape");
  EXPECT_EQ(KeyState(KeyCode::Escape), (S{true, true, false}));
  g.Frames(1);
  EXPECT_EQ(KeyState(KeyCode::Escape), (S{false, false, true}));
}

TEST(Keys, NothingHeldCarriesIntoTheNextRun) {
  {
    Game g(EngineFixture());
    Push(InputEvent::KeyDown, KeyCode::Space);
    g.Frames(1);
    ASSERT_TRUE(Input::GetKey(KeyCode::Space));
    Push(InputEvent::KeyDown, KeyCode::A);  // still queued when the run ends
  }
  Game g(EngineFixture());
  g.Frames(1);
  EXPECT_FALSE(Input::GetKey(KeyCode::Space));
  EXPECT_FALSE(Input::GetKeyDown(KeyCode::A));
}

TEST(Keys, NamesReadBothWays) {
  for (const char* n : {"Escape", "F11", "Space", "Left", "A", "Z", "0", "9"}) {
    SCOPED_TRACE(n);
    EXPECT_NE(KeyCodeFromName(n), KeyCode::None);
    EXPECT_EQ(KeyCodeName(KeyCodeFromName(n)), n);
  }
  EXPECT_EQ(KeyCodeFromName("q"), KeyCode::Q);
  EXPECT_EQ(KeyCodeFromName("Hyper"), KeyCode::None);
  EXPECT_EQ(KeyCodeName(KeyCode::None), "None");
}

}  // namespace
