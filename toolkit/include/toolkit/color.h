#pragma once

// Colours as 0xAARRGGBB values. Start with `toolkit::Color(0xFF2196F3)`, or a named colour from
// material/colors.h.

#include <cstdint>

namespace toolkit {

// A colour as 0xAARRGGBB, non-premultiplied.
struct Color {
  std::uint32_t argb = 0xFF000000;

  constexpr Color() = default;
  constexpr explicit Color(std::uint32_t value) : argb(value) {}

  constexpr double alpha() const { return ((argb >> 24) & 0xFF) / 255.0; }
  constexpr double red() const { return ((argb >> 16) & 0xFF) / 255.0; }
  constexpr double green() const { return ((argb >> 8) & 0xFF) / 255.0; }
  constexpr double blue() const { return (argb & 0xFF) / 255.0; }
  constexpr Color withOpacity(double opacity) const {
    // Opacity is in [0, 1], where adding a half and truncating rounds to the nearest (and
    // std::lround is not constexpr).
    // NOLINTNEXTLINE(bugprone-incorrect-roundings)
    const auto a = static_cast<std::uint32_t>(opacity * 255.0 + 0.5) & 0xFF;
    return Color((a << 24) | (argb & 0x00FFFFFF));
  }
  friend constexpr bool operator==(Color, Color) = default;
};

}  // namespace toolkit
