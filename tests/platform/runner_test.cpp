/*
 * Checks how the program takes its instructions, from the parsers inwards to the finished
 * executable. ParseOptions and ParseInputScript are first called directly with good and bad input,
 * where a refusal must come with a message. The Binary tests then start the real program through
 * RunBinary and judge it by exit status, captured output and the JSON dump it writes, each in a
 * temporary folder that holds its files. The last test checks that a simulated press passes
 * through Input one frame at a time.
 */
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
// One command line and its expected outcome. The fragment is looked at only when ok is false, so
// accepted cases leave it empty.
struct OptCase {
  const char* name;
  std::vector<std::string> args;
  bool ok;
  const char* fragment;  // in the error message
};
}  // namespace

// The parameterised tests register as "Cases/Options", which keeps them apart from the plain
// TEST(Options, ...) suite further down.
class Options : public ::testing::TestWithParam<OptCase> {};

TEST_P(Options, ParseAsDocumented) {
  RunnerOptions o;
  std::string err;
  EXPECT_EQ(ParseOptions(GetParam().args, o, err), GetParam().ok) << err;
  if (!GetParam().ok) {
    EXPECT_NE(err.find(GetParam().fragment), std::string::npos) << err;
  }
}

// Rows come in pairs around each limit: level 100000 passes while 0 and 100001 fail, and 0 seconds
// passes while -1 fails. Numbers must fill the whole argument, so "3x", "2 " and " 3" are refused,
// and a date must exist, so 30 February is too. An option name is not accepted as another option's
// value, while a preference value may itself contain "=". The lambda turns each name into a test
// name, so names must be unique and purely alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Cases, Options,
    ::testing::Values(
        OptCase{"EveryValueKind",
                {"--headless", "--seconds", "2.5", "--level", "3", "--pref", "a=1", "--pref", "b=x=y"},
                true,
                ""},
        OptCase{
            "ClockSceneFolder", {"--now", "2026-02-28T23:59:59", "--scene", "Menu", "--data-dir", "/tmp/x"}, true, ""},
        OptCase{"HelpFlags", {"--help", "-h"}, true, ""},
        OptCase{"NumberEdges", {"--seconds", "0", "--level", "100000"}, true, ""},
        OptCase{"Unknown", {"--bogus"}, false, "unknown option \"--bogus\""},
        OptCase{"MissingValue", {"--seconds"}, false, "needs a value"},
        OptCase{"OptionTakenForValue", {"--dump", "--headless"}, false, "--dump needs a value"},
        OptCase{"SecondsWord", {"--seconds", "soon"}, false, "--seconds"},
        OptCase{"SecondsNegative", {"--seconds", "-1"}, false, "--seconds"},
        OptCase{"SecondsEmpty", {"--seconds", ""}, false, "--seconds wants"},
        OptCase{"SecondsHex", {"--seconds", "0x10"}, false, "got \"0x10\""},
        OptCase{"SecondsInfinite", {"--seconds", "inf"}, false, "--seconds"},
        OptCase{"SecondsOverflow", {"--seconds", "1e400"}, false, "--seconds"},
        OptCase{"SecondsTrailingSpace", {"--seconds", "2 "}, false, "--seconds"},
        OptCase{"LevelZero", {"--level", "0"}, false, "--level"},
        OptCase{"LevelTrailing", {"--level", "3x"}, false, "--level"},
        OptCase{"LevelPlusSign", {"--level", "+3"}, false, "got \"+3\""},
        OptCase{"LevelLeadingSpace", {"--level", " 3"}, false, "--level"},
        OptCase{"LevelTooLarge", {"--level", "100001"}, false, "--level"},
        OptCase{"LevelOverflow", {"--level", "99999999999999999999"}, false, "--level"},
        OptCase{"LevelFraction", {"--level", "2.0"}, false, "--level"},
        OptCase{"DataDirEmpty", {"--data-dir", ""}, false, "--data-dir wants a folder"},
        OptCase{"DumpEmpty", {"--dump", ""}, false, "--dump"}, OptCase{"InputEmpty", {"--input", ""}, false, "--input"},
        OptCase{"SceneEmpty", {"--scene", ""}, false, "--scene"},
        OptCase{"NowBadDay", {"--now", "2026-02-30T10:00:00"}, false, "--now"},
        OptCase{"NowOtherFormat", {"--now", "12/23/2026 10:00:00"}, false, "--now"},
        OptCase{"PrefNoValue", {"--pref", "novalue"}, false, "KEY=VALUE"},
        OptCase{"PrefNoKey", {"--pref", "=3"}, false, "KEY=VALUE"},
        OptCase{"SceneAndLevel", {"--scene", "Menu", "--level", "2"}, false, "together"}),
    [](const ::testing::TestParamInfo<OptCase>& i) { return std::string(i.param.name); });

TEST(Options, KeepTheValuesGiven) {
  RunnerOptions o;
  std::string err;
  // An exponent is a valid number of seconds, although hex is not, and a leading zero in the level
  // does no harm. The ASSERT matters because seconds and level are dereferenced below, which needs
  // both to be set.
  ASSERT_TRUE(ParseOptions({"--seconds", "1e1", "--level", "07", "--pref", "k=v", "--data-dir", "d"}, o, err)) << err;
  EXPECT_DOUBLE_EQ(*o.seconds, 10);
  EXPECT_EQ(*o.level, 7);
  EXPECT_EQ(o.dataDir, "d");
  ASSERT_EQ(o.prefs.size(), 1u);
  EXPECT_EQ(o.prefs[0].second, "v");
}

TEST(InputScript, ParsesEveryKind) {
  std::vector<ScriptEvent> ev;
  std::string err;
  // The swipe at 1.0 is written before the tap at 0.5, so the result shows whether events are put
  // in order of time. The other kinds are already in order and only have to be accepted, bringing
  // the count to seven.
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
  // Covers three layers of failure: text that isn't valid JSON, JSON of the wrong shape, and
  // well-formed events with values out of range. The huge numbers differ in kind: 1e400 doesn't
  // fit a double, while 1e300 does but is too large for a float coordinate. All of them must come
  // back as false with a message, since an exception leaving the parser would fail the test.
  const char* bad[] = {
      "{\"events\": [",                                               // not JSON
      "[]",                                                           // no events object
      "{\"events\": [{\"tap\": [0, 0]}]}",                            // no time
      "{\"events\": [{\"t\": 1, \"tap\": [0]}]}",                     // bad point
      "{\"events\": [{\"t\": 1, \"tap\": [0, 0], \"up\": [0, 0]}]}",  // two kinds
      "{\"events\": [{\"t\": 1, \"swipe\": {\"from\": [0, 0]}}]}",    // no end
      "{\"events\": [{\"t\": 1, \"key\": \"NoSuchKey\"}]}",
      "{\"events\": [{\"t\": -1, \"tap\": [0, 0]}]}",
      "{\"events\": [{\"t\": 1e400, \"tap\": [0, 0]}]}",  // too large for a double
      "{\"events\": [{\"t\": 1, \"tap\": [1e400, 0]}]}",
      "{\"events\": [{\"t\": 1e30, \"tap\": [0, 0]}]}",   // never reached
      "{\"events\": [{\"t\": 1, \"tap\": [1e300, 0]}]}",  // not a float
      "{\"events\": [{\"t\": 1, \"swipe\": {\"from\": [0, 0], \"to\": [1, 0], \"duration\": -1}}]}",
      "{\"events\": [{\"t\": 1, \"click\": 3}]}",
      "\"\xff\"",  // not UTF-8
  };
  for (const char* text : bad) {
    std::vector<ScriptEvent> ev;
    std::string err;
    EXPECT_FALSE(ParseInputScript(text, ev, err)) << text;
    EXPECT_FALSE(err.empty());
  }
}

namespace {
// Reads the file byte for byte, which matters for the dump with invalid text. A file that can't be
// opened gives an empty string, not an error.
std::string ReadText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs the program through the shell and returns its exit status, or -1 if the command did not
// exit normally. Because args are pasted into a shell command, quoting works as on a command line:
// '' passes an empty argument. Both streams go to files in a folder made for this run, which are
// read before it is removed. Pass null for a stream you don't need.
int RunBinary(const std::string& args, std::string* stderrText = nullptr, std::string* stdoutText = nullptr) {
  std::string dir = test::MakeTempDir("nest-run");
  std::string cmd = std::string(NEST_BINARY) + " " + args + " 2>" + dir + "/stderr.txt >" + dir + "/stdout.txt";
  int rc = std::system(cmd.c_str());
  if (stderrText) *stderrText = ReadText(dir + "/stderr.txt");
  if (stdoutText) *stdoutText = ReadText(dir + "/stdout.txt");
  test::RemoveTree(dir);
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
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the program opens it. The event has a time but no action, so the message must
  // point to it by its index, 0.
  std::ofstream(dir + "/bad.json") << "{\"events\": [{\"t\": 1}]}";
  EXPECT_EQ(RunBinary("--headless --input " + dir + "/bad.json", &err), 2);
  EXPECT_NE(err.find("event 0"), std::string::npos);
  EXPECT_EQ(RunBinary("--headless --scene Nowhere --seconds 0.1 --data-dir " + dir, &err), 2);
  test::RemoveTree(dir);
}

TEST(Binary, GarbageValuesExitTwoBeforeTheGameStarts) {
  std::string dir = test::MakeTempDir("nest-bin");
  // Valid JSON syntax, but the number doesn't fit a double, so the JSON library itself reports it.
  // The last case expects that report as an ordinary message.
  std::ofstream(dir + "/huge.json") << R"({"events": [{"t": 1e400, "tap": [0, 0]}]})";
  struct Case {
    std::string args, fragment;
  } cases[] = {
      {"--seconds 0x10 --data-dir " + dir, "--seconds wants a number"},
      {"--seconds ''", "--seconds wants a number"},
      {"--level +3", "--level wants a level number"},
      {"--data-dir ''", "--data-dir wants a folder"},
      {"--seconds 1 --data-dir " + dir + " --input " + dir + "/huge.json", "number overflow"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(RunBinary("--headless " + c.args, &err), 2) << c.args;
    EXPECT_NE(err.find(c.fragment), std::string::npos) << c.args << ": " << err;
    // The C++ runtime commonly prints "terminate called" when an exception is not caught. Its
    // absence shows that the bad value was handled as an error and did not crash the program.
    EXPECT_EQ(err.find("terminate"), std::string::npos) << err;
  }
  // Nothing was run: no store was made in the default folder's stead.
  EXPECT_FALSE(std::ifstream(dir + "/prefs.sqlite").good());
  test::RemoveTree(dir);
}

TEST(Binary, HelpListsEveryOption) {
  std::string out;
  ASSERT_EQ(RunBinary("--help", nullptr, &out), 0);
  // rfind with position 0 can match only at the very start, so this tests for a prefix.
  EXPECT_EQ(out.rfind("usage: nestling", 0), 0u) << out;
  // Every option has to begin its own line, indented by two spaces, with a space after its
  // argument. A mention in the middle of another option's description doesn't count.
  for (const char* opt :
       {"--headless", "--data-dir DIR", "--now YYYY-MM-DDTHH:MM:SS", "--pref KEY=VALUE", "--scene NAME", "--level N",
        "--seconds S", "--input FILE", "--dump FILE", "--screenshot FILE"})
    EXPECT_NE(out.find(std::string("\n  ") + opt + " "), std::string::npos) << opt;
}

TEST(Binary, DumpIsWrittenWhenSavedTextIsNotUtf8) {
  std::string dir = test::MakeTempDir("nest-bin");
  std::string dump = dir + "/dump.json";
  // The second run finds the bad entry already in the store.
  for (const char* pref : {" --pref 'who=egg\xff\xfe'", ""}) {
    // Both runs use the same data folder, so the entry saved by the first is what the second
    // loads. Single quotes carry the two invalid bytes through the shell unchanged.
    ASSERT_EQ(RunBinary("--headless --data-dir " + dir + " --seconds 0.1" + pref + " --dump " + dump), 0) << pref;
    // With exceptions turned off, a broken dump yields a discarded value, which the next line
    // reports together with the run it came from.
    json d = json::parse(ReadText(dump), nullptr, false);
    ASSERT_FALSE(d.is_discarded()) << pref;
    EXPECT_EQ(d["prefs"]["who"], "egg\xEF\xBF\xBD\xEF\xBF\xBD") << pref;  // each bad byte is U+FFFD
    EXPECT_EQ(d["scene"]["name"], "Loading");
  }
  test::RemoveTree(dir);
}

TEST(Binary, DumpHasTheDocumentedShape) {
  std::string dir = test::MakeTempDir("nest-bin");
  std::string dump = dir + "/dump.json";
  // A level given on the command line opens the "Rope" scene and appears in the preferences as
  // nowLevel. Preference values that look like numbers come out as JSON numbers: coins is 12,
  // while who stays a string.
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
  // The check for an empty array has to come first: on a non-const array, operator[] past the end
  // would add a null entry instead of failing.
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
  // World position (0, 0) is the middle of the view, so on the 540 by 960 screen the pointer must
  // read (270, 480). A press or release takes effect with the next frame, which is why each is
  // followed by one.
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
  // The release is reported for a single frame, so one more frame with no input must clear it.
  g.Frames(1);
  EXPECT_FALSE(Input::GetMouseButtonUp(0));
}
