#include "host/sdl2/display_loss.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string_view>

namespace toolkit::detail {
namespace {

int onConnectionLost(Display*) {
  // Only what is safe here: nothing on the display can be reached or cleaned up any more.
  constexpr std::string_view kMessage = "Uncaught error: the connection to the display was lost\n";
  (void)!::write(STDERR_FILENO, kMessage.data(), kMessage.size());
  ::_exit(1);
}

int onRequestFailed(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
  // XGetErrorText reads Xlib's own tables and sends nothing, so it is safe here.
  std::array<char, 160> text{};
  XGetErrorText(display, error->error_code, text.data(), static_cast<int>(text.size()));
  std::fprintf(stderr, "The display refused a request (%s; request %d.%d, resource 0x%lx)\n",
               text.data(), error->request_code, error->minor_code, error->resourceid);
  return 0;
}

}  // namespace

void endProcessWhenDisplayIsLost() {
  XSetIOErrorHandler(onConnectionLost);
}

void continueWhenARequestFails() {
  XSetErrorHandler(onRequestFailed);
}

}  // namespace toolkit::detail
