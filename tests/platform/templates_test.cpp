#include <gtest/gtest.h>

#include <cctype>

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
  Transform* toe = crate.transform().Find("Inner/Base/Toe");
  ASSERT_NE(toe, nullptr);
  EXPECT_FLOAT_EQ(toe->localScale.x, 2);
  auto* pointer = crate.transform().Find("Pointer")->gameObject().GetComponent<Probe>();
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
  Probe::Events().clear();
  GameObject* child = g.Find("Root/Child");
  child->GetComponent<Probe>()->label = "changed";
  GameObject& copy = Instantiate(*child, &g.Find("Root")->transform());
  EXPECT_EQ(copy.GetComponent<Probe>()->label, "changed");
  EXPECT_EQ(Probe::EventsOf("changed"), (std::vector<std::string>{"Awake", "OnEnable"}));
  EXPECT_EQ(copy.transform().parent(), &g.Find("Root")->transform());
}

namespace {
struct BadCase {
  const char* path;
  const char* fragment;
};
}  // namespace

class MalformedTemplate : public ::testing::TestWithParam<BadCase> {};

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

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedTemplate,
    ::testing::Values(BadCase{"BadField", "object \"/BadField/Deep\": unknown field \"nosuchfield\" of Probe"},
                      BadCase{"BadType", "unknown component type \"NoSuchComponent\""},
                      BadCase{"BadRef", "no object at \"Missing/Child\""}, BadCase{"BadJson", "malformed JSON"},
                      BadCase{"NotThere", "Resource not found: template \"NotThere\""},
                      BadCase{"../scenes/A", "Resource not found"}),
    [](const ::testing::TestParamInfo<BadCase>& i) {
      std::string n;
      for (const char* c = i.param.path; *c; ++c) n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return n;
    });

TEST(Templates, MissingResourceLogsOnce) {
  test::Game g(Fixture());
  EXPECT_EQ(Resources::Load<TextAsset>("Sound/none"), nullptr);
  EXPECT_EQ(Resources::Load<TextAsset>("Sound/none"), nullptr);
  EXPECT_EQ(g.LogCount("\"Sound/none\""), 1);
  auto box = Resources::Load<TextAsset>("Box");
  ASSERT_TRUE(box);
  EXPECT_NE(box->text.find("\"Lid\""), std::string::npos);
}
