#include "virtual_display.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace testsupport {

VirtualDisplay::VirtualDisplay() {
  namespace fs = std::filesystem;
  // The first free display number from 150 on.
  for (int number = 150; number < 250 && _name.empty(); ++number) {
    if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) &&
        !fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
      _name = ":" + std::to_string(number);
    }
  }
  _server = std::make_unique<ChildProcess>(std::vector<std::string>{
      "Xvfb", _name, "-br", "-screen", "0", "1280x720x24", "-nolisten", "tcp"});
  for (int i = 0; i < 200; ++i) {
    if (runProgram({"xdpyinfo"}, {.environment = {{"DISPLAY", _name}}}).exitCode == 0) return;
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
