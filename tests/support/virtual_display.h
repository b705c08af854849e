#pragma once

#include <functional>
#include <memory>
#include <string>

#include "child_process.h"

namespace testsupport {

// Polls `done` until it holds or a generous deadline (90 s) passes; returns whether it held. For
// waiting on other processes without fixed sleeps.
bool eventually(const std::function<bool()>& done);

// A virtual X server (Xvfb) on a display number of its own, for programs with real windows.
class VirtualDisplay {
 public:
  VirtualDisplay();
  const std::string& name() const { return _name; }
  // Runs an X client command line (xdotool ...) through the shell on this display and returns
  // what it printed, without trailing line breaks; throws when it fails.
  std::string run(const std::string& command) const;
  // Ends the X server now, as when a display goes away under its programs.
  void shutDown() { _server->stop(); }

 private:
  // Whether the server just started holds display `number` and answers on it; false when it lost
  // the number to another server.
  bool cameUp(int number);

  std::string _name;
  std::unique_ptr<ChildProcess> _server;
};

}  // namespace testsupport
