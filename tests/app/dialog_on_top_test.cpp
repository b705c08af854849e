// The updater's window stands above the program's page and has the keyboard, whichever of the two
// opened first, and gives the keyboard back to the page when it is answered: read from the screen
// itself (the root window's pixels where the dialog stands, compared with what the dialog paints)
// and from the X server's focus, on a virtual X server with no window manager and with a real one
// (openbox).

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

#include "toolkit/testing/widget_tester.h"
#include "ui/install_report.h"
#include "updater/install/install_request.h"
#include "updater/ui/toolkit_user_driver.h"
#include "virtual_display.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using toolkit::testing::Image;
using updater::CheckFailure;
using updater::ui::ToolkitUserDriver;

// A failed install as the install helper leaves it for the program's next start.
const updater::install::InstallResult kRefusedInstall{
    .succeeded = false,
    .message = "The release's archive holds a path outside its folder.",
    .detail = "archive entry '../evil' leaves the install folder",
    .unchanged = true,
    .cause = updater::install::FailureCause::release,
    .version = "2.0.0",
    .fingerprint = "0123456789abcdef"};

// This build's feed is on a closed port: the start-up check fails with this. Its detail is not
// shown until asked for; that there is one puts Show details in the window.
const CheckFailure kCheckFailure{updater::CheckFailureKind::cannotConnect,
                                 "The update server could not be reached.",
                                 "feed: could not reach the server"};

// What the updater's window paints for `failure`, drawn off screen by the toolkit.
Image dialogPainting(const std::function<void(ToolkitUserDriver&)>& show) {
  toolkit::testing::WidgetTester tester;
  ToolkitUserDriver driver("Counter Demo", "1.0.0", nullptr);
  show(driver);
  tester.pump();
  return tester.capture();
}

struct Arrangement {
  const char* name;
  bool windowManager;
  // The program starts after an install of its update was refused: the updater's window opens
  // before the page. Otherwise it opens after the page, when the start-up check fails.
  bool afterRefusedInstall;
};

// NOLINTNEXTLINE(readability-identifier-naming): the name GoogleTest looks for.
void PrintTo(const Arrangement& arrangement, std::ostream* out) {
  *out << arrangement.name;
}

class DialogOnTopTest : public testing::TestWithParam<Arrangement> {
 protected:
  void SetUp() override {
    fs::create_directories(_home);
    if (GetParam().windowManager) startWindowManager();
  }

  void TearDown() override {
    _windowManager.reset();
    std::error_code ignored;
    fs::remove_all(_home, ignored);
  }

  // The user's folders of the program's own, so that its updater state is the test's.
  testsupport::ChildOptions programOptions() const {
    return {.environment = {{"DISPLAY", _display.name()},
                            {"HOME", _home.string()},
                            {"XDG_CONFIG_HOME", (_home / "config").string()},
                            {"XDG_CACHE_HOME", (_home / "cache").string()},
                            {"NO_AT_BRIDGE", "1"}},
            .endWithParent = true};
  }

  // Where the program's updater finds how the last install went.
  fs::path installResultFile() const {
    return _home / "cache" / COUNTER_APP_ID / "updates" / "last-install";
  }

  std::string windowNamed(const std::string& pattern) const {
    return _display.run("timeout 20 xdotool search --sync --onlyvisible --name '" + pattern +
                        "' | head -n 1");
  }

  // The window's place on the screen and its size, as the X server has them.
  struct Geometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
  };
  Geometry geometryOf(const std::string& window) const {
    std::istringstream lines(_display.run("xwininfo -id " + window));
    Geometry found;
    for (std::string line; std::getline(lines, line);) {
      const auto value = [&](const std::string& label, int& into) {
        const auto at = line.find(label);
        if (at != std::string::npos) into = std::stoi(line.substr(at + label.size()));
      };
      value("Absolute upper-left X:", found.x);
      value("Absolute upper-left Y:", found.y);
      value("Width:", found.width);
      value("Height:", found.height);
    }
    return found;
  }

  // The whole screen as it is shown, whatever window the pixels belong to.
  Image screen() const {
    const fs::path shot = _home / "screen.png";
    _display.run("import -window root " + shot.string());
    return Image::loadPng(shot.string());
  }

  std::string focusedWindow() const { return _display.run("xdotool getwindowfocus -f"); }

  testsupport::VirtualDisplay _display;
  fs::path _home = fs::temp_directory_path() / ("counter-dialog-" + std::to_string(getpid()));

 private:
  void startWindowManager() {
    _windowManager.emplace(
        std::vector<std::string>{"openbox", "--sm-disable"},
        testsupport::ChildOptions{.environment = {{"DISPLAY", _display.name()},
                                                  {"HOME", _home.string()},
                                                  {"XDG_CONFIG_HOME", (_home / "config").string()},
                                                  {"XDG_CACHE_HOME", (_home / "cache").string()}},
                                  .captureOutput = true,
                                  .endWithParent = true});
    // A manager announces itself on the root window once it has taken the screen.
    bool ended = false;
    const bool announced = testsupport::eventually([&] {
      ended = !_windowManager->running();
      return ended || _display.run("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") !=
                          std::string::npos;
    });
    ASSERT_TRUE(announced && !ended)
        << (ended ? "openbox ended: " : "openbox runs but has not taken the screen: ")
        << _windowManager->output() << _windowManager->errors();
  }

  std::optional<testsupport::ChildProcess> _windowManager;
};

TEST_P(DialogOnTopTest, theUpdatersWindowIsSeenAboveThePageAndHasTheKeyboardUntilAnswered) {
  if (GetParam().afterRefusedInstall) {
    fs::create_directories(installResultFile().parent_path());
    ASSERT_EQ(std::nullopt,
              updater::install::writeInstallResult(installResultFile(), kRefusedInstall));
  }
  testsupport::ChildProcess program({PROGRAM_PATH}, programOptions());
  const std::string page = windowNamed("^Counter Demo$");
  const std::string dialog = windowNamed("Update failed$");
  ASSERT_FALSE(page.empty()) << "the page did not show";
  ASSERT_FALSE(dialog.empty()) << "the updater's window did not show";
  // Both are on screen; whatever either does as it shows is done well within this.
  std::this_thread::sleep_for(1s);

  const Image expected =
      dialogPainting([refused = GetParam().afterRefusedInstall](ToolkitUserDriver& driver) {
        if (refused) {
          driver.installFailed(updater::ui::describeFailedInstall(kRefusedInstall), [] {});
        } else {
          driver.checkFailed(updater::CheckMode::interactive, kCheckFailure);
        }
      });
  const Geometry at = geometryOf(dialog);
  ASSERT_EQ(expected.width, at.width);
  ASSERT_EQ(expected.height, at.height);
  const Image shown = screen().crop(at.x, at.y, at.width, at.height);
  const auto difference = toolkit::testing::compareImages(expected, shown, 24);
  EXPECT_EQ(0u, difference.differingPixels)
      << "the screen does not show the updater's window where it stands";
  EXPECT_EQ(dialog, focusedWindow()) << "the updater's window does not have the keyboard";

  // Answered from the keyboard (Shift+Tab to its last button, OK), it hands the keyboard back.
  _display.run("xdotool key shift+Tab Return");
  ASSERT_TRUE(testsupport::eventually([&] {
    return _display.run("xdotool search --onlyvisible --name 'Update failed$' || true").empty();
  })) << "OK did not close the updater's window";
  EXPECT_EQ(page, focusedWindow()) << "the page did not get the keyboard back";
  EXPECT_TRUE(program.running());
}

INSTANTIATE_TEST_SUITE_P(Arrangements, DialogOnTopTest,
                         testing::Values(Arrangement{"noWindowManagerDialogFirst", false, true},
                                         Arrangement{"noWindowManagerPageFirst", false, false},
                                         Arrangement{"openboxDialogFirst", true, true},
                                         Arrangement{"openboxPageFirst", true, false}),
                         [](const testing::TestParamInfo<Arrangement>& arrangement) {
                           return std::string(arrangement.param.name);
                         });

}  // namespace
