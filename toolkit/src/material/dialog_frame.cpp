/*
 * Builds the panel of a dialog: a column of title, optional content and an optional row of
 * buttons, padded, on a raised surface with rounded corners. The rows are gathered first and then
 * moved into the column. Colours and text styles come from the theme that the build context finds,
 * and nothing is kept between builds.
 */
#include "toolkit/material/dialog_frame.h"

#include <algorithm>

#include "toolkit/material/theme.h"
#include "toolkit/widgets/layout.h"
#include "toolkit/widgets/paint.h"
#include "toolkit/widgets/semantics.h"
#include "toolkit/widgets/text.h"

namespace toolkit {
namespace {

constexpr double kCornerRadius = 4;
constexpr double kTitleGap = 20;
constexpr double kActionsGap = 24;
constexpr double kActionSpacing = 8;

}  // namespace

// The width never falls below kMinWidth, even when the options ask for less; the height follows
// the rows, because the column takes its minimum main size.
WidgetPtr DialogFrame::build(BuildContext& context) const {
  const ThemeData& theme = Theme::of(context);
  std::vector<WidgetPtr> rows;
  rows.push_back(make<Text>(_options.title, theme.textTheme.headlineSmall));
  // The gap goes in together with the content, so a dialog without content has no empty band under
  // its title.
  if (_options.content) {
    rows.push_back(make<SizedBox>(SizedBox::Options{.height = kTitleGap}));
    rows.push_back(make<DefaultTextStyle>(theme.textTheme.bodyLarge, _options.content));
  }
  // An empty list adds neither the row nor its gap.
  if (!_options.actions.empty()) {
    rows.push_back(make<SizedBox>(SizedBox::Options{.height = kActionsGap}));
    rows.push_back(make<Row>(Row::Options{.children = _options.actions,
                                          .mainAxisAlignment = MainAxisAlignment::end,
                                          .spacing = kActionSpacing}));
  }
  // Read as a dialog named by its title; the title, the message and the buttons are its children.
  return make<Semantics>(
      SemanticsProperties{.role = SemanticsRole::dialog, .name = _options.title},
      make<SizedBox>(SizedBox::Options{
          .width = std::max(kMinWidth, _options.width),
          .child = make<Surface>(
              SurfaceStyle{
                  .color = theme.surface, .cornerRadius = kCornerRadius, .elevation = kElevation},
              make<Padding>(
                  EdgeInsets::all(kPadding),
                  make<Column>(Column::Options{.children = std::move(rows),
                                               .crossAxisAlignment = CrossAxisAlignment::stretch,
                                               .mainAxisSize = MainAxisSize::min})))}));
}

}  // namespace toolkit
