/*
 * Finds one scale for every display, whatever index is passed. Each source yields 0 when it has no
 * usable value, which sends the search on to the next.
 */
#include "host/sdl2/display_scale.h"

#include <X11/Xlib.h>
#include <X11/Xresource.h>

#include <cstdlib>
#include <string>

namespace toolkit::detail {
namespace {

// Text after the number is ignored, so "2x" gives 2; missing text, no number, zero, negatives and
// 1536 or more give 0.
double parsePositive(const char* text) {
  if (text == nullptr) return 0;
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  return end != text && value > 0 && value < 16 * 96 ? value : 0;
}

double xftDpi() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return 0;
  double dpi = 0;
  if (const char* resources = XResourceManagerString(display)) {
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources);
    char* type = nullptr;
    XrmValue value;
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) == True && value.addr) {
      // Parsed before the database that holds the text is destroyed.
      dpi = parsePositive(value.addr);
    }
    XrmDestroyDatabase(database);
  }
  XCloseDisplay(display);
  return dpi;
}

}  // namespace

double readDisplayScale(int) {
  if (const double gdk = parsePositive(std::getenv("GDK_SCALE")); gdk > 0 && gdk <= 8) return gdk;
  // 144 gives 1.5.
  if (const double dpi = xftDpi(); dpi > 0) return dpi / 96.0;
  return 1;
}

}  // namespace toolkit::detail
