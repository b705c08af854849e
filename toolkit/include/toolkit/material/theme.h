#pragma once

// Colours and type for the Material components, made from one primary swatch, and how a widget
// reads them. Start with `ThemeData::fromSwatch(Colors::blue)` and `Theme::of(context)`.

#include "toolkit/material/colors.h"
#include "toolkit/text_style.h"
#include "toolkit/widget.h"

namespace toolkit {

// The design system's type scale.
struct TextTheme {
  TextStyle headlineMedium;  // H4
  TextStyle headlineSmall;   // H5
  TextStyle titleLarge;      // H6
  TextStyle titleMedium;     // Subtitle 1
  TextStyle bodyLarge;       // Body 1
  TextStyle bodyMedium;      // Body 2, the default text style
  TextStyle labelLarge;      // Button
  TextStyle bodySmall;       // Caption
  friend bool operator==(const TextTheme&, const TextTheme&) = default;
};

// Colours and type for the Material components. Made from one primary swatch; the same theme
// serves a light and a dark system preference.
struct ThemeData {
  Color primary;
  Color primaryDark;
  Color primaryLight;  // the swatch's 100, for tracks behind progress
  Color onPrimary;
  Color background;
  Color surface;
  Color onSurface;
  Color divider;
  TextTheme textTheme;

  static ThemeData fromSwatch(const MaterialColor& swatch);
  friend bool operator==(const ThemeData&, const ThemeData&) = default;
};

class Theme final : public InheritedWidget {
 public:
  Theme(ThemeData data, WidgetPtr child)
      : InheritedWidget(std::move(child)), _data(std::move(data)) {}
  const ThemeData& data() const { return _data; }
  bool updateShouldNotify(const InheritedWidget& previous) const override {
    return static_cast<const Theme&>(previous)._data != _data;
  }
  // The theme in effect at `context`, or the default blue theme when there is none.
  static const ThemeData& of(BuildContext& context);

 private:
  ThemeData _data;
};

}  // namespace toolkit
