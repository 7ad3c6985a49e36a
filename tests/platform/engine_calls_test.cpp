// The frame calls go to the enabled components in the order they were
// enabled, whatever the engine learns about components with nothing to do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/coroutine.h"
#include "platform/engine.h"
#include "support/harness.h"

using namespace nest;

namespace {
std::vector<std::string> g_calls;

class Named : public Behaviour {
 public:
  std::string tag_;
  void Update() override { g_calls.push_back(tag_); }
  void LateUpdate() override { g_calls.push_back(tag_ + "'"); }
};
class Silent : public Behaviour {};

Named& AddNamed(GameObject& o, const std::string& tag) {
  auto& n = o.AddComponent<Named>();
  n.tag_ = tag;
  return n;
}
}  // namespace

TEST(EngineCalls, OrderHoldsAcrossDisablingEnablingAndSilentNeighbours) {
  test::Game g;
  g.EmptyScene();
  GameObject& o = GameObject::Create("Callers");
  o.AddComponent<Silent>();
  Named& a = AddNamed(o, "a");
  o.AddComponent<Silent>();
  Named& b = AddNamed(o, "b");
  AddNamed(o, "c");
  g.Frames(2);
  g_calls.clear();
  g.Frames(1);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"a", "b", "c", "a'", "b'", "c'"}));

  // Enabled again, b goes to the end; a newcomer after it; a destroyed one is gone.
  b.SetEnabled(false);
  g.Frames(1);
  b.SetEnabled(true);
  o.AddComponent<Silent>();
  AddNamed(o, "d");
  Destroy(a);
  g.Frames(1);  // d starts here; a is destroyed at its end
  g_calls.clear();
  g.Frames(1);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"c", "b", "d", "c'", "b'", "d'"}));

  // A whole object switched off and on again comes back after the others,
  // its components in their own order.
  GameObject& p = GameObject::Create("Later");
  AddNamed(p, "e");
  g.Frames(1);
  o.SetActive(false);
  g.Frames(1);
  o.SetActive(true);
  g_calls.clear();
  g.Frames(1);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"e", "b", "c", "d", "e'", "b'", "c'", "d'"}));
  g_calls.clear();
}
