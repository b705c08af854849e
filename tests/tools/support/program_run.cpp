/*
 * Runs a program to its end and collects its exit code, standard output and standard error. The
 * output goes to files in a new temporary folder, not to pipes, so a child that writes much cannot
 * block while the parent waits. The files are read back before the folder is removed. When
 * standard error goes to a terminal instead, its file is not created and the result's err is
 * empty.
 */
#include "program_run.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tools::testing {
namespace {

std::string readAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// Variables named in changes are left out of the copy and then added with their new value, so none
// appears twice: with A=1 inherited and A set to 2, the child gets just A=2.
std::vector<std::string> childEnvironment(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string variable = *entry;
    if (!changes.contains(variable.substr(0, variable.find('=')))) result.push_back(variable);
  }
  for (const auto& [name, value] : changes) result.push_back(name + "=" + value);
  return result;
}

}  // namespace

// argv needs at least the program's name, which is looked up in PATH when it has no slash.
ProgramRun runProgram(const std::vector<std::string>& argv, const RunOptions& options) {
  char folderTemplate[] = "/tmp/program-run-XXXXXX";
  if (::mkdtemp(folderTemplate) == nullptr) throw std::runtime_error("mkdtemp failed");
  const std::filesystem::path folder = folderTemplate;
  const auto outFile = folder / "out";
  const auto errFile = folder / "err";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const auto errTarget = options.stderrTerminal.empty() ? errFile : options.stderrTerminal;
  posix_spawn_file_actions_addopen(
      &actions, STDERR_FILENO, errTarget.c_str(),
      options.stderrTerminal.empty() ? O_WRONLY | O_CREAT | O_TRUNC : O_WRONLY, 0600);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  auto environment = childEnvironment(options.environment);
  std::vector<char*> env;
  // These pointers refer into environment, and those in args into argv, so both have to stay
  // unchanged until the spawn.
  for (std::string& variable : environment) env.push_back(variable.data());
  env.push_back(nullptr);

  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    std::filesystem::remove_all(folder);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ProgramRun run;
  // A child ended by a signal is reported as a shell does it: signal 9 gives 128 + 9 = 137.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = readAll(outFile);
  run.err = readAll(errFile);
  std::filesystem::remove_all(folder);
  return run;
}

}  // namespace tools::testing
