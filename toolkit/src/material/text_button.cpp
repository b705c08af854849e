/*
 * Builds a flat button: a text label, centred and padded inside an ink well, on a surface with
 * rounded corners and no elevation set. The ink well does the pressing and the overlays; this
 * widget only supplies the callback, the theme's primary colour and the sizes.
 */
#include "toolkit/material/text_button.h"

#include "material/ink_well.h"
#include "toolkit/material/theme.h"
#include "toolkit/widgets/layout.h"
#include "toolkit/widgets/paint.h"
#include "toolkit/widgets/text.h"

namespace toolkit {
namespace {

constexpr double kCornerRadius = 4;
constexpr double kHorizontalPadding = 8;

}  // namespace

WidgetPtr TextButton::build(BuildContext& context) const {
  const ThemeData& theme = Theme::of(context);
  // A copy, so that the colour set next does not touch the theme's style.
  TextStyle label = theme.textTheme.labelLarge;
  label.color = theme.primary;
  return make<Surface>(
      SurfaceStyle{.color = Color(0x00FFFFFF), .cornerRadius = kCornerRadius},
      make<detail::InkWell>(detail::InkWell::Options{
          .color = theme.primary,
          .opacities = detail::kInkOnLight,
          .onPressed = _options.onPressed,
          .child = make<SizedBox>(SizedBox::Options{
              .height = kHeight,
              .child = make<Padding>(EdgeInsets::symmetric(kHorizontalPadding, 0),
                                     make<Center>(make<Text>(_options.label, label)))})}));
}

}  // namespace toolkit
