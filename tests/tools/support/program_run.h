#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tools::testing {

struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

struct RunOptions {
  // Variables set (or replaced) in the child's environment.
  std::map<std::string, std::string> environment;
  // When set, standard error goes to this terminal device instead of a file.
  std::filesystem::path stderrTerminal;
};

// Runs a program directly (no shell), waits for it and returns its exit code and output.
ProgramRun runProgram(const std::vector<std::string>& argv, const RunOptions& options = {});

}  // namespace tools::testing
