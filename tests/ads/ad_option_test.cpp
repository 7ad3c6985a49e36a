// The game's --ads option, run as the program: every load fills at once,
// never completes, or fails; anything else is refused with status 2.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "support/harness.h"

namespace {

struct AdsRun {
  int status = -1;
  nlohmann::json dump;
  std::string out;
};

AdsRun RunGame(const std::string& mode, const std::string& inputJson) {
  AdsRun r;
  std::string dir = nest::test::MakeTempDir("nest-ads-option");
  std::string cmd = std::string(NEST_BINARY) + " --headless --data-dir " + dir + " --scene Menu --pref NewIn=1" +
                    " --seconds 7 --ads " + mode;
  if (!inputJson.empty()) {
    nest::test::WriteBytes(dir + "/input.json", inputJson);
    cmd += " --input " + dir + "/input.json";
  }
  cmd += " --dump " + dir + "/dump.json > " + dir + "/out.txt 2>&1";
  int rc = std::system(cmd.c_str());
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  r.out = nest::test::ReadBytes(dir + "/out.txt");
  std::string d = nest::test::ReadBytes(dir + "/dump.json");
  if (!d.empty()) r.dump = nlohmann::json::parse(d, nullptr, false);
  nest::test::RemoveTree(dir);
  return r;
}

int LogCount(const AdsRun& r, const std::string& fragment) {
  int n = 0;
  if (r.dump.is_object())
    for (auto& l : r.dump["log"])
      if (l.get<std::string>().find(fragment) != std::string::npos) ++n;
  return n;
}

TEST(AdsOption, ReadyNoneAndFail) {
  // A press of the star offer a second in, and a rewarded advertisement
  // that shows only if one has loaded by then.
  const std::string press = R"({"events": [{"t": 1.0, "click": "Canvas/AdGetStar"}]})";
  struct {
    const char* mode;
    int failures;  // rewarded loads failed in 7 s
    bool shown;
  } cases[] = {{"ready", 0, true}, {"none", 0, false}, {"fail", 2, false}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.mode);
    AdsRun r = RunGame(c.mode, press);
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_TRUE(r.dump.is_object());
    // The first fails after 1.5 s; the retries 3 s after each failure.
    EXPECT_EQ(LogCount(r, "rewarded load failed: network error"), c.failures);
    EXPECT_EQ(LogCount(r, "interstitial load failed"), c.failures ? 1 : 0);
    EXPECT_EQ(LogCount(r, "advertisement reward: GetStar"), 0) << "15 s have not passed";
    bool shown = false;
    for (auto& o : r.dump["objects"])
      if (o["path"] == "HouseAds/HouseAdScreen") shown = o["active"].get<bool>();
    EXPECT_EQ(shown, c.shown);
  }
}

TEST(AdsOption, AnythingElseIsRefused) {
  for (const char* bad : {"normal", "Ready", "always", "''"}) {
    SCOPED_TRACE(bad);
    AdsRun r = RunGame(bad, "");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("--ads"), std::string::npos) << r.out;
  }
}

}  // namespace
