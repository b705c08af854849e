#include "host/sdl2/display_loss.h"

#include <X11/Xlib.h>
#include <unistd.h>

namespace toolkit::detail {
namespace {

int onConnectionLost(Display*) {
  // Only what is safe here: nothing on the display can be reached or cleaned up any more.
  static constexpr char message[] = "Uncaught error: the connection to the display was lost\n";
  (void)!::write(STDERR_FILENO, message, sizeof message - 1);
  ::_exit(1);
}

}  // namespace

void endProcessWhenDisplayIsLost() {
  XSetIOErrorHandler(onConnectionLost);
}

}  // namespace toolkit::detail
