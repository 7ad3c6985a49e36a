/*
 * Checks how JSON templates and scenes become object trees: references resolved, overrides
 * applied, copies kept independent, and bad input refused. The first tests load named scenes and
 * templates from the engine fixture, where a bad template gives a null from LoadTemplate, an
 * exception from Spawn and a log entry. The TemplateText tests write JSON into the Game's data
 * directory and build straight from that file, so the LoadError itself can be examined.
 */
#include <gtest/gtest.h>

#include <cctype>

#include "menu/level_select.h"
#include "platform/data.h"
#include "platform/resources.h"
#include "platform/scene.h"
#include "support/harness.h"
#include "support/probe.h"

using namespace nest;
using nest::test::Probe;

namespace {
test::GameOptions Fixture() { return test::EngineFixture(); }
}  // namespace

TEST(Templates, SceneFieldsReferencesAndNestedOverrides) {
  test::Game g(Fixture());
  g.LoadScene("A");
  auto* root = g.Find("Root")->GetComponent<Probe>();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->target.get(), g.Find("Root/Child"));

  GameObject* box = g.Find("BoxInScene");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->tag, "box");
  EXPECT_EQ(box->layer, LayerMask::NameToLayer("Rope"));
  EXPECT_FLOAT_EQ(box->transform().position().x, 1);
  GameObject* lid = g.Find("BoxInScene/Lid");
  ASSERT_NE(lid, nullptr);
  // Find reaches inactive objects too: the lid was found by path although it is switched off.
  EXPECT_FALSE(lid->activeSelf());
  EXPECT_EQ(lid->GetComponent<Probe>()->label, "lid-overridden");
  // The template's own reference points into this copy, not the cached template.
  EXPECT_EQ(box->GetComponent<Probe>()->target.get(), lid);
  EXPECT_EQ(box->GetComponent<Probe>()->count, 3);
}

TEST(Templates, NestedTemplateInsideTemplate) {
  test::Game g(Fixture());
  g.LoadScene("B");
  GameObject& crate = g.Spawn("Crate", {0, 1, 0});
  // The path crosses from the crate into the template nested as "Inner", and the scale is read two
  // levels further down.
  Transform* toe = crate.transform().Find("Inner/Base/Toe");
  ASSERT_NE(toe, nullptr);
  EXPECT_FLOAT_EQ(toe->localScale.x, 2);
  auto* pointer = crate.transform().Find("Pointer")->gameObject().GetComponent<Probe>();
  // A reference held by an object of the outer template must resolve to an object inside the
  // nested one.
  EXPECT_EQ(pointer->target.get(), &crate.transform().Find("Inner/Lid")->gameObject());
  // Copies of one template are independent.
  GameObject& crate2 = g.Spawn("Crate");
  EXPECT_NE(crate2.transform().Find("Inner/Lid"), crate.transform().Find("Inner/Lid"));
  EXPECT_EQ(crate2.transform().Find("Pointer")->gameObject().GetComponent<Probe>()->target.get(),
            &crate2.transform().Find("Inner/Lid")->gameObject());
  EXPECT_EQ(crate.name, "Crate(Clone)");
}

TEST(Templates, InstantiateCopiesRuntimeStateAndCallsAwake) {
  test::Game g(Fixture());
  g.LoadScene("A");
  // Drops the events from loading the scene, so what is read below comes from the copying.
  Probe::Events().clear();
  GameObject* child = g.Find("Root/Child");
  child->GetComponent<Probe>()->label = "changed";
  GameObject& copy = Instantiate(*child, &g.Find("Root")->transform());
  EXPECT_EQ(copy.GetComponent<Probe>()->label, "changed");
  // Both calls must have happened by the time Instantiate returns, since no frame runs before this
  // check.
  EXPECT_EQ(Probe::EventsOf("changed"), (std::vector<std::string>{"Awake", "OnEnable"}));
  EXPECT_EQ(copy.transform().parent(), &g.Find("Root")->transform());
}

namespace {
// One bad template: the name to load, without ".json", and a piece of text the log must then
// contain.
struct BadCase {
  const char* path;
  const char* fragment;
};
}  // namespace

class MalformedTemplate : public ::testing::TestWithParam<BadCase> {};

// Root objects are counted before and after, so a spawn that fails halfway and leaves an object at
// the top of the scene is caught. Cases with no file to name pass the last check through "Resource
// not found" instead.
TEST_P(MalformedTemplate, IsAClearErrorAndLeavesNothingBehind) {
  test::Game g(Fixture());
  g.LoadScene("B");
  size_t roots = SceneManager::GetActiveScene().roots().size();
  EXPECT_EQ(Resources::LoadTemplate(GetParam().path), nullptr);
  EXPECT_THROW(g.Spawn(GetParam().path), std::runtime_error);
  EXPECT_EQ(SceneManager::GetActiveScene().roots().size(), roots);
  EXPECT_TRUE(g.LogContains(GetParam().fragment)) << GetParam().path;
  // The file name is part of the message.
  EXPECT_TRUE(g.LogContains(std::string(GetParam().path) + ".json") || g.LogContains("Resource not found"));
}

// The first four cases fail on content and the last two on lookup. A path that climbs with ".." is
// reported like a missing resource.
INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedTemplate,
    ::testing::Values(BadCase{"BadField", "object \"/BadField/Deep\": unknown field \"nosuchfield\" of Probe"},
                      BadCase{"BadType", "unknown component type \"NoSuchComponent\""},
                      BadCase{"BadRef", "no object at \"Missing/Child\""}, BadCase{"BadJson", "malformed JSON"},
                      BadCase{"NotThere", "Resource not found: template \"NotThere\""},
                      BadCase{"../scenes/A", "Resource not found"}),
    [](const ::testing::TestParamInfo<BadCase>& i) {
      std::string n;
      // Test names may hold only letters, digits and underscores, so "../scenes/A" becomes
      // "___scenes_A". The cast is needed because isalnum is undefined for negative char values.
      for (const char* c = i.param.path; *c; ++c) n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return n;
    });

TEST(Templates, MissingResourceLogsOnce) {
  test::Game g(Fixture());
  EXPECT_EQ(Resources::Load<TextAsset>("Sound/none"), nullptr);
  EXPECT_EQ(Resources::Load<TextAsset>("Sound/none"), nullptr);
  // Two failed loads of one name must leave a single message, so repeated requests don't flood the
  // log.
  EXPECT_EQ(g.LogCount("\"Sound/none\""), 1);
  auto box = Resources::Load<TextAsset>("Box");
  ASSERT_TRUE(box);
  EXPECT_NE(box->text.find("\"Lid\""), std::string::npos);
}

// Template text the loader must reject or read right, straight from a file.
namespace {
// Wraps an empty object in the given number of parents: Nested(1) is {"name":"n","children":[{}]}.
// The objects are therefore one more than the depth.
std::string Nested(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += R"({"name":"n","children":[)";
  s += "{}";
  for (int i = 0; i < depth; ++i) s += "]}";
  return s;
}
// The file name is fixed, so each call with the same directory overwrites the last text. Build
// from the file before writing the next one.
std::string WriteTemplate(const std::string& dir, const std::string& text) {
  std::string file = dir + "/t.json";
  test::WriteBytes(file, text);
  return file;
}
}  // namespace

TEST(TemplateText, OutOfRangeNumbersAndDeepNestingAreLoadErrors) {
  test::Game g;
  struct Case {
    const char* name;
    std::string text;
    const char* fragment;
  };
  // 1e400 and 1e999 lie beyond the largest double, about 1.8e308. Both must be refused as
  // malformed JSON, whether they stand in a position or in a component field.
  const Case cases[] = {
      {"NumberOverflow", R"({"name":"R","position":[1e400,0,0]})", "malformed JSON"},
      {"NumberOverflowInAField", R"({"components":[{"type":"LevelSelect","stars":[],"x":1e999}]})", "malformed JSON"},
      {"FiveThousandDeep", Nested(5000), "nested more than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string file = WriteTemplate(g.dataDir(), c.text);
    // Only a LoadError that names both the problem and the file passes. Loading without an
    // exception, or throwing another kind, fails the case.
    try {
      BuildTemplateFile(file, "t");
      ADD_FAILURE() << "loaded";
    } catch (const LoadError& e) {
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "not a load error: " << e.what();
    }
  }
  // Nesting well within the limit still loads.
  EXPECT_NO_THROW(BuildTemplateFile(WriteTemplate(g.dataDir(), Nested(50)), "t"));
}

// An override of a list of references replaces the list whole: the
// references of the list it replaces are not resolved into it afterwards
// (into a buffer that may be gone when the list grows).
TEST(TemplateText, AnOverriddenListOfReferencesKeepsTheOverride) {
  test::Game g;
  // The key "." addresses the root object itself. The list goes from one reference to two nulls,
  // so an "A" resolved late would show up in the first slot.
  const char* grown = R"({"children":[{"name":"A"}],"components":[{"type":"LevelSelect","stars":["A"]}],)"
                      R"("overrides":{".":{"fields":{"LevelSelect":{"stars":[null,null]}}}}})";
  // Here the lengths match, so a late write of "A" would land in a valid slot and show only as the
  // wrong target instead of "B".
  const char* same = R"({"children":[{"name":"A"},{"name":"B"}],"components":[{"type":"LevelSelect","stars":["A"]}],)"
                     R"("overrides":{".":{"fields":{"LevelSelect":{"stars":["B"]}}}}})";
  auto root = BuildTemplateFile(WriteTemplate(g.dataDir(), grown), "t");
  auto* ls = root->GetComponent<LevelSelect>();
  ASSERT_NE(ls, nullptr);
  ASSERT_EQ(ls->stars.size(), 2u);
  EXPECT_FALSE(ls->stars[0]);
  EXPECT_FALSE(ls->stars[1]);

  root = BuildTemplateFile(WriteTemplate(g.dataDir(), same), "t");
  // The earlier pointer belongs to the first tree, so the component must be fetched again from the
  // new root.
  ls = root->GetComponent<LevelSelect>();
  ASSERT_EQ(ls->stars.size(), 1u);
  EXPECT_EQ(ls->stars[0].get(), root->transform().Find("B"));
}
