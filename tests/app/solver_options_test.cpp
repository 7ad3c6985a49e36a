// The level solver's command line: garbage is refused with a message and
// status 2 before any search starts (the solver regenerates every replay).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/solver_support.h"
#include "support/harness.h"

namespace {

using solvertest::SolverPath;

int RunSolver(const std::string& args, std::string& err) {
  std::string dir = nest::test::MakeTempDir("nest-solver");
  std::string cmd = SolverPath() + " " + args + " >/dev/null 2>" + dir + "/stderr.txt";
  int rc = std::system(cmd.c_str());
  std::ifstream in(dir + "/stderr.txt");
  std::stringstream ss;
  ss << in.rdbuf();
  err = ss.str();
  nest::test::RemoveTree(dir);
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

TEST(SolverOptions, GarbageExitsTwoWithAMessage) {
  if (!std::filesystem::exists(SolverPath())) GTEST_SKIP() << "nestling_solver is not built";
  struct Case {
    const char* args;
    const char* fragment;
  } cases[] = {
      {"--depth 2", "--level N is required"},
      {"--level 1x", "--level wants a level number"},
      {"--level 1 --jobs 0", "--jobs wants"},
      {"--level 1 --jobs ''", "--jobs wants"},
      {"--level 1 --step 0x1", "--step wants"},
      {"--level 1 --budget --jobs 2", "--budget needs a value"},
      {"--level 1 --bogus", "unknown option \"--bogus\""},
      // Plans name ropes and targets by the numbers the level lists: one it
      // does not have is refused, not read past the end of the list.
      {"--level 1 --try 'cut 9 1.0'", "a rope wants a number from 0 to 0"},
      {"--level 1 --try 'cut 0 +1'", "the time wants seconds"},
      {"--level 1 --try 'cut 0 1.0 2.0'", "wants cut ROPE T"},
      {"--level 1 --try 'slice 0 1.0'", "is not an action"},
      // Strokes only where the level draws lines, by the numbers it lists.
      {"--level 1 --try 'line 0 1.0'", "this level draws no lines"},
      {"--level 80 --try 'line 9 1.0'", "a stroke wants a number from 0 to 8"},
      {"--level 80 --try 'line 0 1.0 2.0'", "wants line STROKE T, or line X1 Y1 X2 Y2 T H"},
      {"--level 80 --try 'line 0 2 1 x 1.0 0.1'", "a stroke's ends want coordinates"},
  };
  for (const Case& c : cases) {
    std::string err;
    EXPECT_EQ(RunSolver(c.args, err), 2) << c.args;
    EXPECT_NE(err.find(c.fragment), std::string::npos) << c.args << ": " << err;
  }
}

}  // namespace
