#include "virtual_display.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport {

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& extraEnv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<std::string> envStrings(extraEnv);
  for (char** e = environ; *e != nullptr; ++e) envStrings.emplace_back(*e);
  std::vector<char*> env;
  for (auto& e : envStrings) env.push_back(e.data());
  env.push_back(nullptr);
  if (posix_spawnp(&_pid, args[0], nullptr, nullptr, args.data(), env.data()) != 0) {
    throw std::runtime_error("cannot start " + argv[0]);
  }
}

ChildProcess::~ChildProcess() {
  stop();
}

bool ChildProcess::running() const {
  if (_pid <= 0 || _waitStatus) return false;
  int status = 0;
  if (::waitpid(_pid, &status, WNOHANG) == 0) return true;
  _waitStatus = status;
  return false;
}

void ChildProcess::stop() {
  if (_pid <= 0) return;
  if (_waitStatus) {  // ended and reaped already: its PID may be another process's by now
    _pid = 0;
    return;
  }
  ::kill(_pid, SIGTERM);
  // A program that ignores the request (the fault under test, say) is not left running.
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (::waitpid(_pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(_pid, SIGKILL);
      ::waitpid(_pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  _waitStatus = status;
  _pid = 0;
}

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
    if (std::system(("DISPLAY=" + _name + " xdpyinfo >/dev/null 2>&1").c_str()) == 0) return;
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
  return runCommand("DISPLAY=" + _name + " " + command);
}

std::string runCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  std::array<char, 256> buffer{};
  while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
  if (pclose(pipe) != 0) throw std::runtime_error("command failed: " + command);
  while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
  return output;
}

}  // namespace testsupport
