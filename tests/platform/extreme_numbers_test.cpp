// Numbers in templates that the game cannot use: past the float range, the
// loader refuses them with a clear error.
#include <gtest/gtest.h>

#include "platform/data.h"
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
