#include "host/sdl2/display_scale.h"

#include <SDL.h>

namespace toolkit::detail {

// The DPI Windows gives the display the windows open on, over 96 (Windows' 100 %). SDL asks
// Windows for it once the process is DPI aware, which the program's manifest or SDL's hint makes
// it.
double readDisplayScale() {
  float dpi = 0;
  if (SDL_GetDisplayDPI(0, &dpi, nullptr, nullptr) != 0 || dpi <= 0 || dpi > 16 * 96) return 1;
  return dpi / 96.0;
}

}  // namespace toolkit::detail
