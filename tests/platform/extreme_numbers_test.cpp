// Numbers in templates that the game cannot use: past the float range, the
// loader refuses them; within it but absurdly large, physics leaves the shape
// out. Either way a clear error line, and the game runs on.
#include <gtest/gtest.h>

#include "platform/data.h"
#include "platform/log.h"
#include "platform/physics.h"
#include "platform/scene.h"
#include "support/harness.h"

using namespace nest;

namespace {

std::unique_ptr<GameObject> LoadText(const std::string& dir, const std::string& text) {
  std::string file = dir + "/t.json";
  test::WriteBytes(file, text);
  return BuildTemplateFile(file, "t");
}

}  // namespace

TEST(ExtremeNumbers, PastTheFloatRangeIsALoadError) {
  test::Game g;
  for (const char* text : {R"({"position": [0, 3.1e92, 0]})", R"({"scale": [-1e39, 1]})",
                           R"({"components": [{"type": "BoxCollider2D", "size": [1, 4e38]}]})"}) {
    SCOPED_TRACE(text);
    try {
      LoadText(g.dataDir(), text);
      ADD_FAILURE() << "loaded";
    } catch (const LoadError& e) {
      EXPECT_NE(std::string(e.what()).find("is out of range"), std::string::npos) << e.what();
    }
  }
}

TEST(ExtremeNumbers, AnOversizedShapeIsLeftOutAndTheBodyStillFalls) {
  test::Game g;
  for (const char* text :
       {R"({"components": [{"type": "Rigidbody2D"}, {"type": "CircleCollider2D", "radius": 1e30}]})",
        R"({"scale": [1e30, 1e30], "components": [{"type": "Rigidbody2D"},
                               {"type": "CircleCollider2D", "radius": 1}]})",
        R"({"components": [{"type": "Rigidbody2D"}, {"type": "BoxCollider2D", "size": [1e20, 1e20]}]})"}) {
    SCOPED_TRACE(text);
    Debug::ClearLines();
    auto proto = LoadText(g.dataDir(), text);
    GameObject& o = Instantiate(*proto, Vector3{0, 0, 0}, Quaternion(1, 0, 0, 0));
    g.Step(0.5f);
    EXPECT_TRUE(g.LogContains("it is left out"));
    EXPECT_LT(o.transform().position().y, -0.5f);
    Destroy(o);
    g.Frames(1);
  }
}
