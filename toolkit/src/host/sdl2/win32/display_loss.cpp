#include "host/sdl2/display_loss.h"

namespace toolkit::detail {

// Windows' windows belong to the system, not to a connection that can break: nothing to watch.
void endProcessWhenDisplayIsLost() {}

}  // namespace toolkit::detail
