#include "host/sdl2/display_scale.h"

#include <SDL.h>

namespace toolkit::detail {

// The display's DPI over 96 (Windows' 100 %). Windows tells the real figure only to a process that
// is DPI aware, which the program's manifest (and the SDL host's hint, for programs without one)
// makes this one before SDL starts; to others it says 96 and stretches their windows.
double readDisplayScale(int display) {
  float dpi = 0;
  if (SDL_GetDisplayDPI(display, &dpi, nullptr, nullptr) != 0 || dpi <= 0 || dpi > 16 * 96) {
    return 1;
  }
  return dpi / 96.0;
}

}  // namespace toolkit::detail
