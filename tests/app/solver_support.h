// What the solver's tests share: where the solver binary is, and a file read
// whole.
#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace solvertest {

inline std::string SolverPath() {
  return (std::filesystem::path(NEST_BINARY).parent_path() / "nestling_solver").string();
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace solvertest
