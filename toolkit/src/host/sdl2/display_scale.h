#pragma once

namespace toolkit::detail {

// The user's scale factor for a display (SDL's index). On X11, one for all displays: GDK_SCALE when
// set, else the X resource Xft.dpi over 96, else 1 (SDL2 reports none there). On Windows: the
// display's own DPI over 96.
double readDisplayScale(int display);

}  // namespace toolkit::detail
