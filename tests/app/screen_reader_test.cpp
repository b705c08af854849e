// The real program read by a real screen-reader client: a virtual X server, a private D-Bus
// session with the accessibility bus, and a client on the AT-SPI library that finds the
// application, presses its button and listens for its events. As on desktops, nobody starts the
// registry: the accessibility bus starts it for whoever asks first, the program or the reader.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"
#include "virtual_display.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ChildOptions;
using testsupport::ChildProcess;

// A D-Bus session of the test's own, with the accessibility bus running on it. Every process is
// started here and ended by its PID when the session goes (the registry, which the accessibility
// bus starts, ends with it).
class AccessibleSession {
 public:
  explicit AccessibleSession(const std::string& display)
      : _folder(fs::temp_directory_path() / ("counter-a11y-" + std::to_string(getpid()))) {
    fs::create_directories(_folder);
    const fs::path socket = _folder / "bus";
    _address = "unix:path=" + socket.string();
    _sessionBus.emplace(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--address=" + _address});
    if (!testsupport::eventually([&] { return fs::exists(socket); })) {
      throw std::runtime_error("the session bus did not start");
    }
    _environment = {{"DISPLAY", display},
                    {"DBUS_SESSION_BUS_ADDRESS", _address},
                    {"AT_SPI_BUS_ADDRESS", std::nullopt},
                    {"NO_AT_BRIDGE", std::nullopt},
                    {"XDG_RUNTIME_DIR", _folder.string()}};
    // The launcher starts the accessibility bus and keeps it while it runs.
    _launcher.emplace(
        std::vector<std::string>{"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"},
        options());
    const ChildOptions quiet = options(true);
    // Asked of the bus, not of the name itself: a call to the name would have the session bus
    // start a launcher of its own.
    if (!testsupport::eventually([&] {
          return testsupport::runProgram(
                     {"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                      "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                      "string:org.a11y.Bus"},
                     quiet)
                     .out.find("boolean true") != std::string::npos;
        })) {
      throw std::runtime_error("the accessibility bus did not start");
    }
  }

  ~AccessibleSession() {
    // The launcher first (it ends the accessibility bus it started), the session bus last.
    _launcher.reset();
    _sessionBus.reset();
    std::error_code ignored;
    fs::remove_all(_folder, ignored);
  }

  AccessibleSession(const AccessibleSession&) = delete;
  AccessibleSession& operator=(const AccessibleSession&) = delete;

  ChildOptions options(bool captureOutput = false) const {
    return {.environment = _environment, .captureOutput = captureOutput, .endWithParent = true};
  }

  // What a reader does first: tells the session that assistive technology is on.
  void switchAssistiveTechnologyOn() const {
    const testsupport::ProgramRun set = testsupport::runProgram(
        {"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
         "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
         "variant:boolean:true"},
        options(true));
    if (set.exitCode != 0) throw std::runtime_error("cannot switch assistive technology on");
  }

 private:
  fs::path _folder;
  std::string _address;
  std::map<std::string, std::optional<std::string>> _environment;
  std::optional<ChildProcess> _sessionBus;
  std::optional<ChildProcess> _launcher;
};

// When the reader comes: after the program has started (it is found once the client switches
// assistive technology on), or before (the program embeds itself at start, while the registry
// may not be running yet).
struct ReaderTiming {
  const char* name;
  bool readerFirst;
};

// NOLINTNEXTLINE(readability-identifier-naming): the name GoogleTest looks for.
void PrintTo(const ReaderTiming& timing, std::ostream* out) {
  *out << timing.name;
}

class ScreenReaderTest : public testing::TestWithParam<ReaderTiming> {};

TEST_P(ScreenReaderTest, aReaderFindsThePagePressesTheButtonAndFollowsFocus) {
  testsupport::VirtualDisplay display;
  AccessibleSession session(display.name());
  if (GetParam().readerFirst) session.switchAssistiveTechnologyOn();
  ChildProcess program({PROGRAM_PATH}, session.options());
  ASSERT_TRUE(testsupport::eventually([&] {
    return testsupport::runProgram(
               {"xdotool", "search", "--onlyvisible", "--name", "^Counter Demo$"},
               session.options(true))
               .exitCode == 0;
  })) << "the program's window did not show";

  ChildOptions client = session.options(true);
  client.waitBound = 2min;
  const testsupport::ProgramRun run =
      testsupport::runProgram({"/usr/bin/python3", ATSPI_CLIENT}, client);
  EXPECT_EQ(0, run.exitCode) << run.out << run.err;
  EXPECT_NE(std::string::npos, run.out.find("application: Counter Demo")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("button: Increment, actions click")) << run.out;
  // As the page is seen: the title in the top bar, the text, the count, then the button.
  EXPECT_NE(std::string::npos,
            run.out.find("page reads: Counter Demo Home Page | You have pushed the button this "
                         "many times: | 0 | Increment"))
      << run.out;
  EXPECT_NE(std::string::npos, run.out.find("count reads: 3")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("focus: Increment")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("dialog: Update failed")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("gone: defunct")) << run.out;
  EXPECT_TRUE(program.running()) << "the program ended under the reader";
}

INSTANTIATE_TEST_SUITE_P(Timing, ScreenReaderTest,
                         testing::Values(ReaderTiming{"readerAfterTheProgram", false},
                                         ReaderTiming{"readerBeforeTheProgram", true}),
                         [](const testing::TestParamInfo<ReaderTiming>& timing) {
                           return std::string(timing.param.name);
                         });

}  // namespace
