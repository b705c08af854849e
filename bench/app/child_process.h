#pragma once

// A program started by the probe, ended by its process id when the owner goes.

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

class ChildProcess {
 public:
  // Forks and executes `argv[0]` with `argv`; throws std::runtime_error when fork fails. A
  // failed exec ends the child with status 127.
  explicit ChildProcess(const std::vector<std::string>& argv);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return _pid; }
  // Whether the child has ended (it is reaped then).
  bool hasExited();
  enum class Ending { exitedBefore, endedOnSigterm, killed };
  // SIGTERM, a grace period, then SIGKILL; reaps the child.
  Ending terminate();

 private:
  pid_t _pid = -1;
  bool _reaped = false;
};

}  // namespace bench
