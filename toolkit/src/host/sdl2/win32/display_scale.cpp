#include "host/sdl2/display_scale.h"

#include <SDL.h>

namespace toolkit::detail {

// The DPI of the display the windows open on (they open centred on the first), over 96 (Windows'
// 100 %). Windows tells the real figure only to a process that is DPI aware, which the SDL host's
// hint makes this one before SDL starts; to others it says 96 and stretches their windows.
double readDisplayScale() {
  float dpi = 0;
  if (SDL_GetDisplayDPI(0, &dpi, nullptr, nullptr) != 0 || dpi <= 0 || dpi > 16 * 96) return 1;
  return dpi / 96.0;
}

}  // namespace toolkit::detail
