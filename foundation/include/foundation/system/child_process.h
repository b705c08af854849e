#pragma once

// Starting and watching other programs, for the updater (the install helper, an installer, the
// program again), the tests and the benchmarks: the arguments reach the program exactly as given,
// never through a shell.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/expected.h"

namespace foundation {

// What a child gets beyond its arguments.
struct ChildOptions {
  // Environment variables set for the child (name, value), and names taken out of what it
  // inherits.
  std::vector<std::pair<std::string, std::string>> setEnvironment;
  std::vector<std::string> unsetEnvironment;
  // When given, the child inherits only the variables named here (a name ending in '*' takes
  // every name that starts with the rest); the rest of this process's environment stays here.
  // Names compare as the system does: exactly on POSIX, without regard to case on Windows.
  std::optional<std::vector<std::string>> inheritOnlyEnvironment;
  // Handles (Windows) or descriptors (POSIX) the child inherits under the same number; nothing
  // else of this process's is handed down.
  std::vector<std::intptr_t> inherit;
  // A pipe end (foundation/system/pipe.h) the child gets as its standard input, output or error
  // (on POSIX any open descriptor); -1 keeps this process's own (none on Windows once any of the
  // three is given).
  std::intptr_t standardInput = -1;
  std::intptr_t standardOutput = -1;
  std::intptr_t standardError = -1;
  // References to processes (referenceToThisProcessForChild()) the child is to wait on: handed
  // down on Windows, where they are handles; process ids on POSIX need nothing.
  std::vector<std::intptr_t> processReferences;
  // The folder the child starts in; empty: this process's.
  std::filesystem::path workingFolder;
  // A process of its own, which outlives this one and its terminal or console: on POSIX a session
  // of its own without a controlling terminal (it cannot push input into this process's terminal,
  // and what is sent to this process's group does not reach it), on Windows no console and a
  // process group of its own.
  bool detached = false;
};

// A started program. Going away does not end it: it runs on.
class ChildProcess {
 public:
  [[nodiscard]] static Expected<ChildProcess, std::string> start(
      const std::filesystem::path& program, const std::vector<std::string>& arguments,
      const ChildOptions& options = {});

  ChildProcess(ChildProcess&& other) noexcept
      : _handle(std::exchange(other._handle, 0)), _exitCode(other._exitCode) {}
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  // Closes the handle on Windows; nothing to release on POSIX.
  ~ChildProcess();  // NOLINT(performance-trivially-destructible)

  // The system's number for the program, as process listings show it.
  [[nodiscard]] std::int64_t processId() const;
  // Waits at most `bound` for the program to end: its exit status (128 + the signal on POSIX when
  // a signal ended it), or nothing while it runs.
  std::optional<int> waitFor(std::chrono::milliseconds bound);
  // Ends the program at once and waits until it has.
  void kill();

  enum class Ending { byItself, onRequest, killed };
  // Asks the program to end (SIGTERM on POSIX, which a stopped program gets once it runs again),
  // waits at most `grace`, then ends it at once; says which it took. Windows has no request a
  // program without a window must hear: there it is ended at once.
  Ending stop(std::chrono::milliseconds grace);

 private:
  explicit ChildProcess(std::intptr_t handle) : _handle(handle) {}
  std::intptr_t _handle;  // the process id on POSIX, its handle on Windows
  // Once the program has ended and been waited for: on POSIX its process id may then be another
  // program's, and is never used again.
  std::optional<int> _exitCode;
};

// A reference to this process that a child it starts can wait on (handed down through
// ChildOptions::inherit on Windows, where it is a handle; the process id on POSIX), and its text
// for the child's command line.
[[nodiscard]] Expected<std::intptr_t, std::string> referenceToThisProcessForChild();
// Waits at most `bound` for the process behind such a reference to end; false when it still runs.
bool waitForProcessExit(std::intptr_t reference, std::chrono::milliseconds bound);

// The path a variable of this process's environment names, read without a round trip through the
// ANSI code page on Windows (which would change letters outside it); nullopt when unset or empty.
[[nodiscard]] std::optional<std::filesystem::path> pathFromEnvironment(const std::string& name);

// Takes the variable out of this process's environment, so that the programs it starts do not
// inherit it.
void removeFromEnvironment(const std::string& name);

}  // namespace foundation
