#pragma once

// How text looks: family, size, weight, spacing and colour. Start with a theme's text styles
// (material/theme.h) and change what differs: `TextStyle{.size = 20}`.

#include <optional>
#include <string>

#include "toolkit/color.h"

namespace toolkit {

enum class FontWeight { light = 300, normal = 400, medium = 500, bold = 700 };

// How text looks. Unset fields inherit from the surrounding default text style.
struct TextStyle {
  std::optional<std::string> family;
  std::optional<double> size;  // logical pixels
  std::optional<FontWeight> weight;
  std::optional<double> letterSpacing;  // logical pixels
  std::optional<Color> color;
  std::optional<bool> allCaps;

  // The fields set here, falling back to `base` for the rest.
  TextStyle over(const TextStyle& base) const {
    return {family ? family : base.family, size ? size : base.size,
            weight ? weight : base.weight, letterSpacing ? letterSpacing : base.letterSpacing,
            color ? color : base.color,    allCaps ? allCaps : base.allCaps};
  }
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

}  // namespace toolkit
