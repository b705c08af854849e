// The real program in a real X window: a virtual X server, real clicks with xdotool, and a
// screenshot compared with what the toolkit draws for the same page off screen.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "counter_program.h"
#include "toolkit/testing/widget_tester.h"
#include "virtual_display.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using toolkit::testing::Image;

class RealWindowTest : public ::testing::Test {
 protected:
  testsupport::VirtualDisplay display;
};

// The page as the toolkit draws it after `presses` taps, off screen.
Image expectedPage(int presses) {
  toolkit::testing::WidgetTester tester({1280, 720});
  tester.pumpWidget(toolkit::make<counter::MyApp>());
  for (int i = 0; i < presses; ++i) tester.tap(toolkit::testing::findIcon(toolkit::Icons::add));
  tester.moveMouseAway();
  tester.pumpAndSettle();
  return tester.capture();
}

TEST_F(RealWindowTest, threeClicksOnTheButtonShowThree) {
  // Arguments are not read: they change nothing.
  testsupport::ChildProcess program({PROGRAM_PATH, "--count", "7"},
                                    {.environment = {{"DISPLAY", display.name()}}});
  const std::string window = display.run(
      "timeout 20 xdotool search --sync --onlyvisible --name '^Counter Demo$' | head -n 1");
  ASSERT_FALSE(window.empty());
  EXPECT_EQ("Counter Demo", display.run("xdotool getwindowname " + window));
  // This build's feed is on a closed port, so the start-up check says so in the updater's own
  // window, which opens over the page: moved aside, out of the clicks' and the screenshot's way.
  const std::string updaterWindow = display.run(
      "timeout 20 xdotool search --sync --onlyvisible --name 'Update failed$' | head -n 1");
  ASSERT_FALSE(updaterWindow.empty());
  display.run("xdotool windowmove " + updaterWindow + " 1400 0");
  std::this_thread::sleep_for(300ms);

  // The button's centre, at 1236, 676 in the window.
  display.run("xdotool mousemove --window " + window + " 1236 676");
  for (int i = 0; i < 3; ++i) {
    display.run("xdotool click 1");
    std::this_thread::sleep_for(150ms);
  }
  display.run("xdotool mousemove --window " + window +
              " 20 700");  // away, so that no tooltip shows
  std::this_thread::sleep_for(600ms);

  const fs::path shot =
      fs::temp_directory_path() / ("counter-real-window-" + std::to_string(getpid()) + ".png");
  display.run("import -window " + window + " " + shot.string());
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

TEST_F(RealWindowTest, losingTheDisplayEndsTheProgramInsteadOfLeavingItSpinning) {
  testsupport::ChildProcess program({PROGRAM_PATH}, {.environment = {{"DISPLAY", display.name()}}});
  ASSERT_FALSE(display.run("timeout 20 xdotool search --sync --onlyvisible --name '^Counter Demo$'")
                   .empty());
  display.shutDown();
  ASSERT_TRUE(testsupport::eventually([&] { return !program.running(); }));
  ASSERT_TRUE(program.waitStatus());
  EXPECT_TRUE(WIFEXITED(*program.waitStatus()) && WEXITSTATUS(*program.waitStatus()) == 1)
      << "wait status " << *program.waitStatus();
}

TEST(NoDisplayTest, theProgramSaysInOneLineThatThereIsNoDisplay) {
  const testsupport::ProgramRun run =
      testsupport::runProgram({PROGRAM_PATH}, {.environment = {{"DISPLAY", std::nullopt},
                                                               {"WAYLAND_DISPLAY", std::nullopt},
                                                               {"SDL_VIDEODRIVER", std::nullopt}}});
  EXPECT_EQ(
      "Uncaught error: cannot open a display: no X11 or Wayland display is available (DISPLAY is "
      "not set)\n",
      run.out + run.err);
  EXPECT_EQ(1, run.exitCode);
}

TEST(NoDisplayTest, aDisplayThatCannotBeOpenedIsNamedRatherThanCalledUnset) {
  // A display number nobody serves: DISPLAY is set, but there is nothing to open.
  const testsupport::ProgramRun run =
      testsupport::runProgram({PROGRAM_PATH}, {.environment = {{"DISPLAY", ":4097"},
                                                               {"WAYLAND_DISPLAY", std::nullopt},
                                                               {"SDL_VIDEODRIVER", std::nullopt}}});
  // The platform libraries may have their say before it.
  EXPECT_TRUE(
      run.err.ends_with("Uncaught error: cannot open a display: the X11 display ':4097' "
                        "(DISPLAY) could not be opened\n"))
      << run.out << run.err;
  EXPECT_EQ(1, run.exitCode);
}

}  // namespace
