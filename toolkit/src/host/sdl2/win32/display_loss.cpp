#include "host/sdl2/display_loss.h"

namespace toolkit::detail {

// Windows' windows belong to the system, not to a connection that can break: nothing to watch.
void endProcessWhenDisplayIsLost() {}

// A failed call to Windows returns its error to the caller; nothing ends the process behind it.
void continueWhenARequestFails() {}

}  // namespace toolkit::detail
