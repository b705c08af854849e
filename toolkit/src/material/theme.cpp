/*
 * Derives a full theme from one colour swatch and finds the theme that applies at a place in the
 * widget tree. The swatch supplies only the three primary colours; the text styles and the
 * remaining colours are the same whatever swatch is given.
 */
#include "toolkit/material/theme.h"

namespace toolkit {

ThemeData ThemeData::fromSwatch(const MaterialColor& swatch) {
  const std::string family = "Roboto";
  auto style = [&](double size, FontWeight weight, double spacing, Color color) {
    return TextStyle{.family = family,
                     .size = size,
                     .weight = weight,
                     .letterSpacing = spacing,
                     .color = color,
                     .allCaps = false};
  };
  TextTheme text{
      .headlineMedium = style(34, FontWeight::normal, 0.25, Colors::black54),
      .headlineSmall = style(24, FontWeight::normal, 0, Colors::black87),
      .titleLarge = style(20, FontWeight::medium, 0.15, Colors::black87),
      .titleMedium = style(16, FontWeight::normal, 0.15, Colors::black87),
      .bodyLarge = style(16, FontWeight::normal, 0.5, Colors::black87),
      .bodyMedium = style(14, FontWeight::normal, 0.25, Colors::black87),
      .labelLarge = style(14, FontWeight::medium, 1.25, Colors::black87),
      .bodySmall = style(12, FontWeight::normal, 0.4, Colors::black60),
  };
  // The helper sets allCaps to false, so the one style in capitals is changed afterwards.
  text.labelLarge.allCaps = true;
  return {.primary = swatch.primary,
          .primaryDark = swatch[700],
          .primaryLight = swatch[100],
          .onPrimary = Colors::white,
          .background = Colors::grey50,
          .surface = Colors::white,
          .onSurface = Colors::black87,
          .divider = Colors::black12,
          .textTheme = text};
}

// Without a Theme above the caller it returns a blue one, so widgets need no check for a missing
// theme.
const ThemeData& Theme::of(BuildContext& context) {
  if (const auto* theme = context.dependOn<Theme>()) return theme->data();
  // Built once, on first use, and kept until the program ends, so the returned reference stays
  // valid.
  static const ThemeData kFallback = ThemeData::fromSwatch(Colors::blue);
  return kFallback;
}

}  // namespace toolkit
