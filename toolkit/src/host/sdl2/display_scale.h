#pragma once

namespace toolkit::detail {

// The user's scale factor for the display. On X11: GDK_SCALE when set, else the X resource
// Xft.dpi over 96, else 1 (SDL2 reports none there). On Windows: the display's DPI over 96.
double readDisplayScale();

}  // namespace toolkit::detail
