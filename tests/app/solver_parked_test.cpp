// The solver plays its attempts in forked copies of a level it keeps loaded
// and advanced; what it finds must be what attempts played from scratch find.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>

#include "app/solver_support.h"
#include "support/harness.h"

namespace {

using solvertest::SolverPath;

using solvertest::ReadFile;

// stdout without the times and the folder, then both replays.
std::string Search(int level, const std::string& args, bool fromScratch) {
  std::string dir = nest::test::MakeTempDir("nest-solver-parked");
  std::string cmd = std::string(fromScratch ? "NEST_SOLVER_FROM_SCRATCH=1 " : "") + SolverPath() + " --level " +
                    std::to_string(level) + " " + args + " --out " + dir + " >" + dir + "/stdout.txt 2>&1";
  int rc = std::system(cmd.c_str());
  std::string out = std::regex_replace(ReadFile(dir + "/stdout.txt"), std::regex(", in [0-9.]+ s"), "");
  for (size_t at; (at = out.find(dir)) != std::string::npos;) out.replace(at, dir.size(), "OUT");
  std::string stem = dir + "/level-" + std::to_string(level);
  out += "status " + std::to_string(rc) + "\n" + ReadFile(stem + ".json") + ReadFile(stem + "-3star.json");
  nest::test::RemoveTree(dir);
  return out;
}

struct ParkedCase {
  int level;
  const char* args;
};

void PrintTo(const ParkedCase& c, std::ostream* os) { *os << "level " << c.level << " " << c.args; }

class SolverParked : public ::testing::TestWithParam<ParkedCase> {};

std::string CaseName(const ::testing::TestParamInfo<ParkedCase>& i) { return "Level" + std::to_string(i.param.level); }
}  // namespace

TEST_P(SolverParked, FindsWhatAttemptsFromScratchFind) {
  if (!std::filesystem::exists(SolverPath())) GTEST_SKIP() << "nestling_solver is not built";
  const ParkedCase& c = GetParam();
  std::string parked = Search(c.level, c.args, false), scratch = Search(c.level, c.args, true);
  EXPECT_NE(parked.find("wrote"), std::string::npos) << parked;
  EXPECT_EQ(parked, scratch);
}

// Level 1: a rope, a tap on the egg and the bubble tool's button; level 11:
// taps on wind blowers, two of them in a plan.
INSTANTIATE_TEST_SUITE_P(Levels, SolverParked,
                         ::testing::Values(ParkedCase{1, "--depth 2 --until 1.5 --jobs 2"},
                                           ParkedCase{11, "--depth 2 --until 1.5 --jobs 2"}),
                         CaseName);
