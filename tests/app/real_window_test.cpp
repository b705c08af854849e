// The real program in a real X window: a virtual X server, real clicks with xdotool, and a
// screenshot compared with what the toolkit draws for the same page off screen.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "counter_program.h"
#include "toolkit/testing/widget_tester.h"

extern char** environ;

namespace counter {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using toolkit::testing::Image;

// A child process that is ended, by its PID, when the owner goes.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv,
                        const std::vector<std::string>& extraEnv = {}) {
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
  ~ChildProcess() {
    if (_pid <= 0) return;
    kill(_pid, SIGTERM);
    int status = 0;
    waitpid(_pid, &status, 0);
  }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool running() const { return waitpid(_pid, nullptr, WNOHANG) == 0; }

 private:
  pid_t _pid = 0;
};

// Runs a command and returns what it printed; throws when it fails.
std::string capture(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  std::array<char, 256> buffer{};
  while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
  if (pclose(pipe) != 0) throw std::runtime_error("command failed: " + command);
  while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
  return output;
}

class RealWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"Xvfb", "xdotool", "import", "xdpyinfo"}) {
      if (std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) != 0) {
        GTEST_FAIL() << tool << " is missing: scripts/install-deps.sh installs it";
      }
    }
    // A display number of our own: the first free one from 140 on.
    for (int number = 140; number < 200; ++number) {
      if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) &&
          !fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
        _display = ":" + std::to_string(number);
        break;
      }
    }
    _server = std::make_unique<ChildProcess>(std::vector<std::string>{
        "Xvfb", _display, "-br", "-screen", "0", "1280x720x24", "-nolisten", "tcp"});
    for (int i = 0; i < 100; ++i) {
      if (std::system(("DISPLAY=" + _display + " xdpyinfo >/dev/null 2>&1").c_str()) == 0) return;
      std::this_thread::sleep_for(50ms);
    }
    GTEST_FAIL() << "Xvfb did not come up on " << _display;
  }

  std::string x(const std::string& command) {
    return capture("DISPLAY=" + _display + " " + command);
  }

  std::string _display;
  std::unique_ptr<ChildProcess> _server;
};

// The page as the toolkit draws it after `presses` taps, off screen.
Image expectedPage(int presses) {
  toolkit::testing::WidgetTester tester({1280, 720});
  tester.pumpWidget(make<MyApp>());
  for (int i = 0; i < presses; ++i) tester.tap(toolkit::testing::findIcon(Icons::add));
  tester.moveMouseAway();
  tester.pumpAndSettle();
  return tester.capture();
}

TEST_F(RealWindowTest, threeClicksOnTheButtonShowThree) {
  // Arguments are not read: they change nothing.
  ChildProcess program({PROGRAM_PATH, "--count", "7"}, {"DISPLAY=" + _display});
  const std::string window =
      x("timeout 20 xdotool search --sync --onlyvisible --name '^Counter Demo$' | head -n 1");
  ASSERT_FALSE(window.empty());
  EXPECT_EQ("Counter Demo", x("xdotool getwindowname " + window));
  std::this_thread::sleep_for(300ms);

  // The button's centre, at 1236, 676 in the window.
  x("xdotool mousemove --window " + window + " 1236 676");
  for (int i = 0; i < 3; ++i) {
    x("xdotool click 1");
    std::this_thread::sleep_for(150ms);
  }
  x("xdotool mousemove --window " + window + " 20 700");  // away, so that no tooltip shows
  std::this_thread::sleep_for(600ms);

  const fs::path shot =
      fs::temp_directory_path() / ("counter-real-window-" + std::to_string(getpid()) + ".png");
  x("import -window " + window + " " + shot.string());
  const Image screen = Image::loadPng(shot.string());
  fs::remove(shot);
  ASSERT_EQ(1280, screen.width);
  ASSERT_EQ(720, screen.height);

  // The middle of the page, where the text and the count are.
  const Image actual = screen.crop(440, 380, 400, 100);
  const auto three =
      toolkit::testing::compareImages(expectedPage(3).crop(440, 380, 400, 100), actual, 24);
  const auto zero =
      toolkit::testing::compareImages(expectedPage(0).crop(440, 380, 400, 100), actual, 24);
  EXPECT_EQ(0u, three.differingPixels) << "the window does not show 3";
  EXPECT_GT(zero.differingPixels, 20u) << "the comparison cannot tell 0 from 3";
  EXPECT_TRUE(program.running());
}

TEST(NoDisplayTest, theProgramSaysInOneLineThatThereIsNoDisplay) {
  const std::string command = std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER ") +
                              PROGRAM_PATH + " 2>&1; echo \"exit $?\"";
  const std::string output = capture(command);
  EXPECT_EQ(
      "Uncaught error: cannot open a display: no X11 or Wayland display is available (DISPLAY is "
      "not set)\nexit 1",
      output);
}

}  // namespace
}  // namespace counter
