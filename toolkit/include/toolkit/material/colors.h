#pragma once

// The design system's colour palettes and the named colours of its components. Start with
// `ThemeData::fromSwatch(Colors::blue)` (theme.h), or define a `MaterialColor` of your own.

#include <map>

#include "toolkit/color.h"

namespace toolkit {

// A primary colour with its shades 50..900, as the design system defines its palettes.
struct MaterialColor {
  Color primary;  // shade 500
  std::map<int, Color> shades;

  Color operator[](int shade) const { return shades.at(shade); }
};

namespace Colors {

// The catalogue's entries are named as an application picks them, like an enumeration's members.
// NOLINTBEGIN(readability-identifier-naming)
inline const MaterialColor blue{Color(0xFF2196F3),
                                {{50, Color(0xFFE3F2FD)},
                                 {100, Color(0xFFBBDEFB)},
                                 {200, Color(0xFF90CAF9)},
                                 {300, Color(0xFF64B5F6)},
                                 {400, Color(0xFF42A5F5)},
                                 {500, Color(0xFF2196F3)},
                                 {600, Color(0xFF1E88E5)},
                                 {700, Color(0xFF1976D2)},
                                 {800, Color(0xFF1565C0)},
                                 {900, Color(0xFF0D47A1)}}};

inline constexpr Color white{0xFFFFFFFF};
inline constexpr Color black87{0xDE000000};
inline constexpr Color black60{0x99000000};
inline constexpr Color black54{0x8A000000};
inline constexpr Color black38{0x61000000};
inline constexpr Color black12{0x1F000000};
inline constexpr Color grey50{0xFFFAFAFA};
inline constexpr Color grey700{0xFF616161};
// NOLINTEND(readability-identifier-naming)

}  // namespace Colors
}  // namespace toolkit
