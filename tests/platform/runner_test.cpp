#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/runner.h"
#include "platform/input.h"
#include "support/harness.h"

using namespace nest;
using nlohmann::json;

namespace {
struct OptCase {
  std::vector<std::string> args;
  bool ok;
  const char* fragment;  // in the error message
};
}  // namespace

class Options : public ::testing::TestWithParam<OptCase> {};

TEST_P(Options, ParseAsDocumented) {
  RunnerOptions o;
  std::string err;
  EXPECT_EQ(ParseOptions(GetParam().args, o, err), GetParam().ok) << err;
  if (!GetParam().ok) {
    EXPECT_NE(err.find(GetParam().fragment), std::string::npos) << err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Options,
    ::testing::Values(
        OptCase{{"--headless", "--seconds", "2.5", "--level", "3", "--pref", "a=1", "--pref", "b=x=y"}, true, ""},
        OptCase{{"--now", "2026-02-28T23:59:59", "--scene", "Menu", "--data-dir", "/tmp/x"}, true, ""},
        OptCase{{"--bogus"}, false, "unknown option \"--bogus\""}, OptCase{{"--seconds"}, false, "needs a value"},
        OptCase{{"--seconds", "soon"}, false, "--seconds"}, OptCase{{"--seconds", "-1"}, false, "--seconds"},
        OptCase{{"--level", "0"}, false, "--level"}, OptCase{{"--level", "3x"}, false, "--level"},
        OptCase{{"--now", "2026-02-30T10:00:00"}, false, "--now"},
        OptCase{{"--now", "12/23/2026 10:00:00"}, false, "--now"}, OptCase{{"--pref", "novalue"}, false, "KEY=VALUE"},
        OptCase{{"--pref", "=3"}, false, "KEY=VALUE"}, OptCase{{"--scene", "Menu", "--level", "2"}, false, "together"}),
    [](const ::testing::TestParamInfo<OptCase>& i) { return "case" + std::to_string(i.index); });

TEST(InputScript, ParsesEveryKind) {
  std::vector<ScriptEvent> ev;
  std::string err;
  ASSERT_TRUE(ParseInputScript(R"({"events": [
      {"t": 1.0, "swipe": {"from": [-2, 1], "to": [2, 1], "duration": 0.2}},
      {"t": 0.5, "tap": [0, 0]},
      {"t": 2, "click": "GameCanvas/Back"},
      {"t": 3, "key": "C"},
      {"t": 4, "down": [1, 1]}, {"t": 4.1, "move": [1, 2]}, {"t": 4.2, "up": [1, 2]}]})",
                               ev, err))
      << err;
  ASSERT_EQ(ev.size(), 7u);
  EXPECT_EQ(ev[0].kind, ScriptEvent::Tap);  // sorted by time
  EXPECT_EQ(ev[1].kind, ScriptEvent::Swipe);
  EXPECT_FLOAT_EQ(ev[1].x2, 2);
  EXPECT_EQ(ev[2].path, "GameCanvas/Back");
}

TEST(InputScript, RejectsMalformedScripts) {
  const char* bad[] = {
      "{\"events\": [",                                               // not JSON
      "[]",                                                           // no events object
      "{\"events\": [{\"tap\": [0, 0]}]}",                            // no time
      "{\"events\": [{\"t\": 1, \"tap\": [0]}]}",                     // bad point
      "{\"events\": [{\"t\": 1, \"tap\": [0, 0], \"up\": [0, 0]}]}",  // two kinds
      "{\"events\": [{\"t\": 1, \"swipe\": {\"from\": [0, 0]}}]}",    // no end
      "{\"events\": [{\"t\": 1, \"key\": \"NoSuchKey\"}]}",
      "{\"events\": [{\"t\": -1, \"tap\": [0, 0]}]}",
  };
  for (const char* text : bad) {
    std::vector<ScriptEvent> ev;
    std::string err;
    EXPECT_FALSE(ParseInputScript(text, ev, err)) << text;
    EXPECT_FALSE(err.empty());
  }
}

namespace {
int RunBinary(const std::string& args, std::string* stderrText = nullptr) {
  std::string errFile = test::MakeTempDir("nest-run") + "/stderr.txt";
  std::string cmd = std::string(NEST_BINARY) + " " + args + " 2>" + errFile + " >/dev/null";
  int rc = std::system(cmd.c_str());
  if (stderrText) {
    std::ifstream in(errFile);
    std::stringstream ss;
    ss << in.rdbuf();
    *stderrText = ss.str();
  }
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}
}  // namespace

TEST(Binary, ExitStatusTwoForBadOptionsAndScripts) {
  std::string dir = test::MakeTempDir("nest-bin");
  std::string err;
  EXPECT_EQ(RunBinary("--headless --nope", &err), 2);
  EXPECT_NE(err.find("unknown option"), std::string::npos);
  EXPECT_EQ(RunBinary("--headless --input " + dir + "/missing.json", &err), 2);
  EXPECT_NE(err.find("cannot read input script"), std::string::npos);
  std::ofstream(dir + "/bad.json") << "{\"events\": [{\"t\": 1}]}";
  EXPECT_EQ(RunBinary("--headless --input " + dir + "/bad.json", &err), 2);
  EXPECT_NE(err.find("event 0"), std::string::npos);
  EXPECT_EQ(RunBinary("--headless --scene Nowhere --seconds 0.1 --data-dir " + dir, &err), 2);
  test::RemoveTree(dir);
}

TEST(Binary, DumpHasTheDocumentedShape) {
  std::string dir = test::MakeTempDir("nest-bin");
  std::string dump = dir + "/dump.json";
  ASSERT_EQ(RunBinary("--headless --data-dir " + dir + " --now 2026-03-01T08:00:00 --pref coins=12 --pref who=egg " +
                      "--level 4 --seconds 0.5 --dump " + dump),
            0);
  std::ifstream in(dump);
  json d = json::parse(in);
  EXPECT_EQ(d["scene"]["name"], "Rope");
  EXPECT_EQ(d["scene"]["index"], 2);
  EXPECT_NEAR(d["time"].get<double>(), 0.5, 1e-6);
  EXPECT_EQ(d["prefs"]["nowLevel"], 4);
  EXPECT_EQ(d["prefs"]["coins"], 12);
  EXPECT_EQ(d["prefs"]["who"], "egg");
  ASSERT_TRUE(d["objects"].is_array());
  ASSERT_FALSE(d["objects"].empty());
  auto& o = d["objects"][0];
  for (const char* k : {"path", "name", "tag", "layer", "active", "position", "components"})
    EXPECT_TRUE(o.contains(k)) << k;
  EXPECT_TRUE(d["log"].is_array());
  EXPECT_TRUE(d["sounds"].is_array());
  test::RemoveTree(dir);
}

TEST(Harness, TapReachesInputOnSeparateFrames) {
  test::Game g;
  g.Frames(1);
  g.Down({0, 0});
  g.Frames(1);
  EXPECT_TRUE(Input::GetMouseButtonDown(0));
  EXPECT_TRUE(Input::GetMouseButton(0));
  Vector3 p = Input::mousePosition();
  EXPECT_NEAR(p.x, 270, 0.01);
  EXPECT_NEAR(p.y, 480, 0.01);
  g.Up({0, 0});
  g.Frames(1);
  EXPECT_TRUE(Input::GetMouseButtonUp(0));
  EXPECT_FALSE(Input::GetMouseButton(0));
  g.Frames(1);
  EXPECT_FALSE(Input::GetMouseButtonUp(0));
}
