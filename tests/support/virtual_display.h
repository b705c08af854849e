#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A child process started without a shell, ended by its PID when the owner goes.
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return _pid; }
  bool running() const;
  // Its wait status once it has ended by itself (see running()).
  std::optional<int> waitStatus() const { return _waitStatus; }
  // Asks it to end (SIGTERM) and waits until it has.
  void stop();

 private:
  pid_t _pid = 0;
  mutable std::optional<int> _waitStatus;
};

// Polls `done` until it holds or a generous deadline (90 s) passes; returns whether it held. For
// waiting on other processes without fixed sleeps.
bool eventually(const std::function<bool()>& done);

// Runs a command line through the shell and returns what it printed, without the trailing line
// break; throws when it fails. For fixed test commands only, never for outside input.
std::string runCommand(const std::string& command);

// A virtual X server (Xvfb) on a display number of its own, for programs with real windows.
class VirtualDisplay {
 public:
  VirtualDisplay();
  const std::string& name() const { return _name; }
  // Runs an X client command line (xdotool ...) on this display and returns what it printed.
  std::string run(const std::string& command) const;
  // Ends the X server now, as when a display goes away under its programs.
  void shutDown() { _server->stop(); }

 private:
  std::string _name;
  std::unique_ptr<ChildProcess> _server;
};

}  // namespace testsupport
