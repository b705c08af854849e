#pragma once

// The one way tests start other processes: servers (nginx, Xvfb), the programs under test, tools
// (openssl, tar, xdotool) and copies of the test itself that run a piece of code as another user or
// under a limit. No shell unless a test asks for one by name; output captured in files, so a child
// that writes a lot never blocks on a full pipe; every wait bounded; and a child still running when
// its owner goes is ended by its own PID, never by a name. Programs are started by foundation's
// child processes (foundation/system/child_process.h), as the updater starts its own; what is
// here is what tests need besides: output kept in files, bounded waits, forked copies of the test,
// adopted processes, stops on a signal.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/file_descriptor.h"
#include "foundation/system/child_process.h"

namespace testsupport {

struct ChildOptions {
  // Variables set (or replaced) in the child's environment; std::nullopt unsets one.
  std::map<std::string, std::optional<std::string>> environment;
  // Standard output and error go to files read by output() and errors(); otherwise they are the
  // test's own, which shows them with its failures.
  bool captureOutput = false;
  // When set, standard error goes to this terminal device instead.
  std::filesystem::path stderrTerminal;
  // The child is sent SIGTERM when the test process dies before ending it.
  bool endWithParent = false;
  // How long ChildProcess::wait() waits for it to end by itself.
  std::chrono::milliseconds waitBound = std::chrono::minutes(10);
};

// The options' environment as foundation's child processes take it.
inline foundation::ChildOptions spawnOptions(const ChildOptions& options) {
  foundation::ChildOptions spawn;
  for (const auto& [name, value] : options.environment) {
    if (value) {
      spawn.setEnvironment.emplace_back(name, *value);
    } else {
      spawn.unsetEnvironment.push_back(name);
    }
  }
  return spawn;
}

class ChildProcess {
 public:
  // How long stop() waits for a child to end on request.
  static constexpr std::chrono::seconds kStopGrace{10};

  // Starts argv[0], found on PATH, with `argv`; throws std::runtime_error when it cannot start.
  explicit ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options = {});
  // Runs `body` in a forked copy of this process, which exits with what `body` returns (1 and a
  // line on standard error if it throws).
  static ChildProcess fork(const std::function<int()>& body, const ChildOptions& options = {});
  // Takes charge of a process this one adopts as a subreaper (PR_SET_CHILD_SUBREAPER) once the
  // process that started it ends.
  static ChildProcess adopt(pid_t pid);

  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return _pid; }
  // Whether it is still running; reaps it once it has ended.
  bool running();
  // Its wait status once it has ended and been reaped.
  std::optional<int> waitStatus() const { return _waitStatus; }
  // Waits for it to end and returns its wait status. A child still running after the options'
  // waitBound is ended (see stop()) and std::runtime_error says so.
  int wait();
  // Waits (as long as wait()) for it to stop on a signal (SIGSTOP); false when it ended instead.
  bool waitUntilStopped();
  void resume();

  enum class Ending { byItself, onRequest, killed };
  // Asks it to end (SIGTERM), waits `grace`, then kills it (SIGKILL); reaps it either way.
  Ending stop(std::chrono::milliseconds grace = kStopGrace);

  // What it wrote so far, with ChildOptions::captureOutput.
  std::string output() const;
  std::string errors() const;

 private:
  ChildProcess() = default;
  // This process's ends of the child's standard input (/dev/null) and of the terminal its
  // standard error goes to, if any; opens the files that capture its output.
  struct StandardStreams {
    foundation::FileDescriptor input;
    foundation::FileDescriptor terminal;
  };
  StandardStreams openStreams(const ChildOptions& options);
  void startFork(const std::function<void()>& inChild, const ChildOptions& options);
  // Reaps it if it has ended (or stopped, with WUNTRACED); whether it had.
  bool poll(int flags = 0);
  void closeOutputFiles();

  pid_t _pid = 0;
  std::optional<int> _waitStatus;
  std::chrono::milliseconds _waitBound{};
  int _outputFile = -1;
  int _errorFile = -1;
  bool _adopted = false;
  std::string _name;
};

// A program's exit code (128 + the signal when a signal ended it) and what it wrote.
struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs a program to its end (bounded as ChildProcess::wait()), its output captured.
ProgramRun runProgram(const std::vector<std::string>& argv, const ChildOptions& options = {});

// Runs a program that must succeed and returns its standard output without trailing line breaks;
// throws with everything it wrote when it fails.
std::string runOrThrow(const std::vector<std::string>& argv, const ChildOptions& options = {});

// A wait status as an exit code: the child's own, or 128 + the signal that ended it.
int exitCodeOf(int waitStatus);

}  // namespace testsupport
