// The solver's search hands plans to its workers as they free up, so which
// worker plays which plan changes from run to run; what it prints and the
// replays it writes must not.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "app/solver_support.h"
#include "support/harness.h"

namespace {

using solvertest::SolverPath;

using solvertest::ReadFile;

struct SearchRun {
  int status = -1;
  std::string out;    // stdout without the times
  std::string plain;  // the replays written
  std::string threeStar;
};

SearchRun Search(const std::string& args) {
  std::string dir = nest::test::MakeTempDir("nest-solver-search");
  std::string cmd = SolverPath() + " " + args + " --out " + dir + " >" + dir + "/stdout.txt 2>&1";
  int rc = std::system(cmd.c_str());
  SearchRun r;
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  // Apart from the times and where it wrote.
  r.out = std::regex_replace(ReadFile(dir + "/stdout.txt"), std::regex(", in [0-9.]+ s"), "");
  for (size_t at; (at = r.out.find(dir)) != std::string::npos;) r.out.replace(at, dir.size(), "OUT");
  r.plain = ReadFile(dir + "/level-1.json");
  r.threeStar = ReadFile(dir + "/level-1-3star.json");
  nest::test::RemoveTree(dir);
  return r;
}

TEST(SolverSearch, SameResultsWhicheverWorkerPlaysWhat) {
  if (!std::filesystem::exists(SolverPath())) GTEST_SKIP() << "nestling_solver is not built";
  // Two actions, so the workers skip longer plans once a share has a
  // one-input three-star win: the skipping must not change the counts.
  const std::string args = "--level 1 --depth 2 --until 1.0 --jobs 3";
  SearchRun a = Search(args), b = Search(args);
  ASSERT_EQ(a.status, 0) << a.out;
  EXPECT_NE(a.out.find("wrote"), std::string::npos) << a.out;
  EXPECT_FALSE(a.plain.empty());
  EXPECT_FALSE(a.threeStar.empty());
  EXPECT_EQ(a.status, b.status);
  EXPECT_EQ(a.out, b.out);
  EXPECT_EQ(a.plain, b.plain);
  EXPECT_EQ(a.threeStar, b.threeStar);
}

}  // namespace
