/*
 * Lays out a page and its top bar. The scaffold stacks up to three optional layers on a background
 * surface, and the bar centres its title vertically on a raised surface in the primary colour.
 * Both take their colours from the theme, and both use AppBar::kHeight, directly or through the
 * layer's position, so the body starts where the bar ends.
 */
#include "toolkit/material/scaffold.h"

#include "toolkit/material/theme.h"
#include "toolkit/widgets/layout.h"
#include "toolkit/widgets/paint.h"
#include "toolkit/widgets/semantics.h"
#include "toolkit/widgets/text.h"

namespace toolkit {
namespace {
constexpr double kFloatingButtonMargin = 16;
constexpr double kAppBarElevation = 4;
constexpr double kTitleSpacing = 16;
}  // namespace

WidgetPtr Scaffold::build(BuildContext& context) const {
  const ThemeData& theme = Theme::of(context);
  // Without a bar the body starts at the very top.
  const double top = _options.appBar ? AppBar::kHeight : 0;
  // Paint order: the body, then the bar whose shadow falls on it, then the button above both.
  std::vector<WidgetPtr> layers;
  // The layers carry keys because their place in the list shifts: the bar is second when there is
  // a body, but first when there is none.
  if (_options.body) {
    layers.push_back(make<Positioned>(Position{.left = 0, .top = top, .right = 0, .bottom = 0},
                                      _options.body, Key{"body"}));
  }
  if (_options.appBar) {
    layers.push_back(
        make<Positioned>(Position{.left = 0, .top = 0, .right = 0, .height = AppBar::kHeight},
                         _options.appBar, Key{"appBar"}));
  }
  // Only the right and bottom edges are fixed, 16 from the corner; no width or height is imposed
  // here.
  if (_options.floatingActionButton) {
    layers.push_back(
        make<Positioned>(Position{.right = kFloatingButtonMargin, .bottom = kFloatingButtonMargin},
                         _options.floatingActionButton, Key{"floatingActionButton"}));
  }
  return make<Surface>(SurfaceStyle{.color = theme.background}, make<Stack>(std::move(layers)));
}

WidgetPtr AppBar::build(BuildContext& context) const {
  const ThemeData& theme = Theme::of(context);
  // Copied before it is recoloured, so the theme's own style stays as it was.
  TextStyle titleStyle = theme.textTheme.titleLarge;
  titleStyle.color = theme.onPrimary;
  std::vector<WidgetPtr> content;
  // With no title the bar is still built, with an empty column.
  if (_options.title) {
    content.push_back(make<Semantics>(
        SemanticsProperties{.role = SemanticsRole::heading, .mergeDescendants = true},
        make<DefaultTextStyle>(titleStyle, _options.title)));
  }
  return make<Surface>(SurfaceStyle{.color = theme.primary, .elevation = kAppBarElevation},
                       make<Padding>(EdgeInsets{.left = kTitleSpacing, .right = kTitleSpacing},
                                     make<Column>(Column::Options{
                                         .children = std::move(content),
                                         .mainAxisAlignment = MainAxisAlignment::center,
                                         .crossAxisAlignment = CrossAxisAlignment::start})));
}

}  // namespace toolkit
