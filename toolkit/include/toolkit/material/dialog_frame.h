#pragma once

// The frame of a Material dialog: a card with a title, content and actions. Start with
// `make<DialogFrame>(DialogFrame::Options{.title = ..., .content = ..., .actions = {...}})`.

#include <string>
#include <vector>

#include "toolkit/widget.h"

namespace toolkit {

// The frame of a dialog: a white card with round corners and the highest elevation, a title, the
// content in the body text style, and the actions in a row at the end, the main action last.
class DialogFrame final : public StatelessWidget {
 public:
  struct Options {
    std::string title;
    WidgetPtr content;
    std::vector<WidgetPtr> actions;
    double width = kMinWidth;  // never less than kMinWidth
  };
  static constexpr double kMinWidth = 480;
  static constexpr double kPadding = 24;
  static constexpr double kElevation = 24;

  explicit DialogFrame(Options options) : _options(std::move(options)) {}
  const Options& options() const { return _options; }
  WidgetPtr build(BuildContext& context) const override;

 private:
  Options _options;
};

}  // namespace toolkit
