// The installed game is relocatable: installed into one prefix, moved to
// another and started from an unrelated folder with a clean environment, it
// finds its assets from its own location and wins level 1 by its replay,
// without ever touching the source or build tree.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "app/runner.h"
#include "support/harness.h"

namespace fs = std::filesystem;
using nest::test::MakeTempDir;
using nest::test::ReadBytes;
using nest::test::RemoveTree;

namespace {

int Shell(const std::string& cmd) {
  int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// A clean environment: no NEST_ASSETS, no display, no sound device.
// (LeakSanitizer, in a sanitised build, cannot run under strace.)
const char* kCleanEnv =
    "env -i PATH=/usr/bin:/bin SDL_AUDIODRIVER=dummy SDL_VIDEODRIVER=offscreen ASAN_OPTIONS=detect_leaks=0";

class InstalledGame : public ::testing::Test {
 protected:
  // One install for the suite: installed, then moved, so the prefix the
  // install was given no longer exists when the game runs.
  static void SetUpTestSuite() {
    root_ = MakeTempDir("nest-install");
    std::string first = root_ + "/first";
    std::string log = root_ + "/install.txt";
    installRc_ = Shell(std::string("'") + NEST_CMAKE + "' --install '" + NEST_BUILD_DIR + "' --strip --prefix " +
                       first + " >" + log + " 2>&1");
    installLog_ = ReadBytes(log);
    prefix_ = root_ + "/moved";
    std::error_code ec;
    if (installRc_ == 0) fs::rename(first, prefix_, ec);
    if (ec) installRc_ = -1;
  }
  static void TearDownTestSuite() { RemoveTree(root_); }

  void SetUp() override {
    ASSERT_EQ(installRc_, 0) << installLog_;
    run_ = MakeTempDir("nest-installed-run");
  }
  void TearDown() override { RemoveTree(run_); }

  std::string Binary() const { return prefix_ + "/" NEST_INSTALL_BINDIR "/nestling"; }

  // Runs `exe args` from the run folder with the clean environment (plus
  // `env`); stdout and stderr together in `out`.
  int Run(const std::string& exe, const std::string& args, std::string& out, const std::string& env = "",
          const std::string& wrapper = "") {
    std::string file = run_ + "/out.txt";
    int rc = Shell("cd " + run_ + " && " + kCleanEnv + " HOME=" + run_ + " " + env + " " + wrapper + " " + exe + " " +
                   args + " >" + file + " 2>&1");
    out = ReadBytes(file);
    return rc;
  }

  static inline std::string root_, prefix_, installLog_;
  static inline int installRc_ = -1;
  std::string run_;
};

}  // namespace

TEST_F(InstalledGame, LaysOutTheUsualDesktopFiles) {
  for (const char* f : {NEST_INSTALL_BINDIR "/nestling", "share/nestling/assets/config/scenes.json",
                        "share/nestling/assets/icon.svg", "share/applications/org.nestling.Nestling.desktop",
                        "share/icons/hicolor/scalable/apps/org.nestling.Nestling.svg",
                        "share/metainfo/org.nestling.Nestling.metainfo.xml", "share/doc/nestling/OFL.txt",
                        "share/doc/nestling/copyright"})
    EXPECT_TRUE(fs::is_regular_file(prefix_ + "/" + f)) << f;
  std::string desktop = ReadBytes(prefix_ + "/share/applications/org.nestling.Nestling.desktop");
  EXPECT_NE(desktop.find("\nExec=nestling\n"), std::string::npos) << desktop;
  EXPECT_NE(desktop.find("\nIcon=org.nestling.Nestling\n"), std::string::npos) << desktop;
  std::string meta = ReadBytes(prefix_ + "/share/metainfo/org.nestling.Nestling.metainfo.xml");
  EXPECT_NE(meta.find(std::string("<release version=\"") + NEST_VERSION + "\""), std::string::npos) << meta;
}

TEST_F(InstalledGame, WinsLevelOneFromAnotherFolderWithoutTheSourceTree) {
  fs::copy_file(std::string(NEST_TEST_DIR) + "/replays/level-1.json", run_ + "/level-1.json");
  // strace records every path the game opens or looks at: the proof that no
  // path of the build machine is used (a byte search of the binary is not,
  // since the compiler may build a literal path in code).
  bool traced = Shell("strace -qq -o /dev/null true >/dev/null 2>&1") == 0;  // present and allowed
  std::string out;
  int rc = Run(Binary(), "--headless --data-dir data --level 1 --seconds 7.5 --input level-1.json --dump dump.json",
               out, "", traced ? "strace -f -qq -e trace=%file -o trace.txt" : "");
  ASSERT_EQ(rc, 0) << out;
  auto dump = nlohmann::json::parse(ReadBytes(run_ + "/dump.json"));
  EXPECT_EQ(dump["prefs"].value("Level1", ""), "win") << dump["prefs"].dump();
  EXPECT_EQ(dump["prefs"].value("singleLevelStar1", 0), 3) << dump["prefs"].dump();
  for (auto& line : dump["log"]) {
    EXPECT_EQ(line.dump().find("not found"), std::string::npos) << line;
  }
  if (!traced) GTEST_SKIP() << "no strace (or no ptrace here): the paths the game opened were not checked";
  std::string trace = ReadBytes(run_ + "/trace.txt");
  EXPECT_NE(trace.find(prefix_ + "/share/nestling/assets/"), std::string::npos) << "assets not read from the prefix";
  EXPECT_EQ(trace.find(NEST_SOURCE_DIR), std::string::npos) << "the game looked into the source tree";
  EXPECT_EQ(trace.find(root_ + "/first"), std::string::npos) << "the game looked for the prefix it was installed to";
}

TEST_F(InstalledGame, PrintsItsVersion) {
  std::string out;
  EXPECT_EQ(Run(Binary(), "--version", out), 0);
  EXPECT_EQ(out, nest::VersionText() + "\n");
  EXPECT_EQ(out, std::string("nestling ") + NEST_VERSION + "\n");
}

// A program copied away from its assets says where it looked; NEST_ASSETS or
// --assets point it back at them, and a wrong override is named.
TEST_F(InstalledGame, AssetsOverriddenByEnvironmentOrOption) {
  std::string lone = run_ + "/lone/nestling";
  fs::create_directories(run_ + "/lone");
  fs::copy_file(Binary(), lone);
  fs::permissions(lone, fs::perms::owner_all);
  std::string assets = prefix_ + "/share/nestling/assets";
  struct Case {
    const char* what;
    std::string env, args;
    int rc;
    std::string expect;  // in the output or the dump's log
    bool loads;          // the level scene built its level
  };
  const Case cases[] = {
      {"nothing found", "", "", 0, "Assets not found (looked in " + run_ + "/lone/assets", false},
      {"NEST_ASSETS", "NEST_ASSETS=" + assets, "", 0, "", true},
      {"--assets", "", "--assets " + assets, 0, "", true},
      {"--assets wins over NEST_ASSETS", "NEST_ASSETS=/nonexistent", "--assets " + assets, 0, "", true},
      {"NEST_ASSETS names no folder", "NEST_ASSETS=/nonexistent", "", 0, "NEST_ASSETS names no folder", false},
      {"--assets names no folder", "", "--assets /nonexistent", 2, "--assets: no folder \"/nonexistent\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(run_ + "/dump.json");
    std::string out;
    int rc = Run(lone, "--headless --data-dir data --level 1 --seconds 0.2 --dump dump.json " + c.args, out, c.env);
    EXPECT_EQ(rc, c.rc) << out;
    std::string all = out + (fs::exists(run_ + "/dump.json") ? ReadBytes(run_ + "/dump.json") : "");
    if (!c.expect.empty()) {
      EXPECT_NE(all.find(c.expect), std::string::npos) << all;
    }
    if (c.rc != 0) continue;
    EXPECT_EQ(all.find("加载关卡1") != std::string::npos, c.loads) << all;  // the level's own log line
    if (c.loads) {
      EXPECT_EQ(all.find("not found"), std::string::npos) << all;
    }
  }
}
