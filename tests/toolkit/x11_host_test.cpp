// The SDL2 host on a real X server: what the program does when the display refuses a request.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "child_process.h"
#include "host/sdl2/sdl_host.h"
#include "toolkit/binding.h"
#include "virtual_display.h"

// Last: Xlib's macros (Bool, None, Status) would otherwise rename names in the headers above.
#include <X11/Xlib.h>

namespace {

using testsupport::ChildProcess;

// A window of another connection that no longer exists, as one the toolkit has just closed.
Window closedWindow(Display* display) {
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(display, window);
  return window;
}

void sendWakeUpTo(Display* display, Window window) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.format = 32;
  XSendEvent(display, window, False, NoEventMask, &event);
}

struct RefusedRequest {
  std::string name;
  std::function<void(Display*)> send;
  bool reported;
};

TEST(X11HostTest, aRefusedRequestLeavesTheProgramRunning) {
  const std::vector<RefusedRequest> cases = {
      // SDL wakes its event wait with a message to a window, which may close meanwhile.
      {"a wake-up sent to a window that closed meanwhile",
       [](Display* display) { sendWakeUpTo(display, closedWindow(display)); }, false},
      {"any other refused request",
       [](Display* display) { XFreePixmap(display, closedWindow(display)); }, true},
  };
  testsupport::VirtualDisplay display;
  for (const RefusedRequest& request : cases) {
    SCOPED_TRACE(request.name);
    ChildProcess program = ChildProcess::fork(
        [&] {
          toolkit::detail::SdlHost host;
          // Error handling is the process's, not one connection's: a second connection shows it.
          Display* connection = XOpenDisplay(nullptr);
          if (connection == nullptr) return 2;
          request.send(connection);
          XSync(connection, False);
          XCloseDisplay(connection);
          return 0;
        },
        {.environment = {{"DISPLAY", display.name()}}, .captureOutput = true});
    EXPECT_EQ(0, testsupport::exitCodeOf(program.wait())) << program.errors();
    EXPECT_EQ(request.reported,
              program.errors().find("The display refused a request (") != std::string::npos)
        << program.errors();
  }
}

// The program asks for another size (a dialog that grows or shrinks with its step): the window
// takes it and its least size, and keeps its centre where it was.
TEST(X11HostTest, aWindowResizedByTheProgramKeepsItsCentre) {
  testsupport::VirtualDisplay display;
  ChildProcess program = ChildProcess::fork(
      [] {
        using toolkit::Size;
        toolkit::detail::SdlHost host;
        auto window = host.createWindow({.size = {640, 460}, .minimumSize = {640, 460}}, 1);
        (void)window->frameSurface();
        window->present({});
        const toolkit::Offset before = window->screenOrigin();
        window->resize({528, 264}, {528, 264});
        if (window->logicalSize() != Size{528, 264}) return 3;
        if (window->frameSurface() == nullptr) return 4;
        window->present({});
        // Half of 112 x 196 fewer device pixels on each side.
        const double scale = host.scale();
        if (window->screenOrigin() - before != toolkit::Offset{56 * scale, 98 * scale}) return 5;
        // Larger again, past the least size it had.
        window->resize({640, 460}, {640, 460});
        return window->logicalSize() == Size{640, 460} ? 0 : 6;
      },
      {.environment = {{"DISPLAY", display.name()}}, .captureOutput = true});
  EXPECT_EQ(0, testsupport::exitCodeOf(program.wait())) << program.errors();
}

}  // namespace
