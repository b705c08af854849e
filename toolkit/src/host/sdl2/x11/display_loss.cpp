#include "host/sdl2/display_loss.h"

#include <X11/Xlib.h>
#include <unistd.h>

#include <string_view>

namespace toolkit::detail {
namespace {

int onConnectionLost(Display*) {
  // Only what is safe here: nothing on the display can be reached or cleaned up any more.
  constexpr std::string_view kMessage = "Uncaught error: the connection to the display was lost\n";
  (void)!::write(STDERR_FILENO, kMessage.data(), kMessage.size());
  ::_exit(1);
}

}  // namespace

void endProcessWhenDisplayIsLost() {
  XSetIOErrorHandler(onConnectionLost);
}

}  // namespace toolkit::detail
