#include "virtual_display.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace testsupport {

namespace {

namespace fs = std::filesystem;

bool displayTaken(int number) {
  return fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
         fs::exists("/tmp/.X" + std::to_string(number) + "-lock");
}

// The process id written in a display's lock file; 0 while there is none.
pid_t lockHolder(int number) {
  std::ifstream lock("/tmp/.X" + std::to_string(number) + "-lock");
  long pid = 0;
  return lock >> pid ? static_cast<pid_t>(pid) : 0;
}

}  // namespace

VirtualDisplay::VirtualDisplay() {
  // Other tests start servers at the same time. A server takes its number by creating the lock
  // file, which names it; of two started on one free number, the one that lost exits. So a display
  // is this one's once the lock names its server and the server answers; otherwise, the next.
  for (int number = 150; number < 250; ++number) {
    if (displayTaken(number)) continue;
    _name = ":" + std::to_string(number);
    _server = std::make_unique<ChildProcess>(std::vector<std::string>{
        "Xvfb", _name, "-br", "-screen", "0", "1280x720x24", "-nolisten", "tcp"});
    if (cameUp(number)) return;
  }
  throw std::runtime_error("no display from :150 to :249 was free for Xvfb");
}

bool VirtualDisplay::cameUp(int number) {
  for (int i = 0; i < 200; ++i) {
    if (!_server->running()) return false;
    if (lockHolder(number) == _server->pid() &&
        runProgram({"xdpyinfo"}, {.environment = {{"DISPLAY", _name}}}).exitCode == 0) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error("Xvfb did not come up on " + _name);
}

bool eventually(const std::function<bool()>& done) {
  using namespace std::chrono_literals;
  const auto deadline = std::chrono::steady_clock::now() + 90s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

std::string VirtualDisplay::run(const std::string& command) const {
  return runOrThrow({"sh", "-c", command}, {.environment = {{"DISPLAY", _name}}});
}

}  // namespace testsupport
