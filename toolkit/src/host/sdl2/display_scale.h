#pragma once

namespace toolkit::detail {

// The user's scale factor for the display: GDK_SCALE when set, else the X resource Xft.dpi over
// 96, else 1. SDL2 reports none on X11.
double readDisplayScale();

}  // namespace toolkit::detail
