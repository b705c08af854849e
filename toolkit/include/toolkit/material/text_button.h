#pragma once

// A flat Material button with a text label, as dialogs' actions use. Start with
// `make<TextButton>(TextButton::Options{.label = "Done", .onPressed = ...})`.

#include <functional>
#include <optional>
#include <string>

#include "toolkit/widget.h"

namespace toolkit {

// A flat button with an upper-case label in the primary colour: the actions of dialogs. Hover,
// focus and press show as ink over the light surface it sits on; a hand cursor over it; Tab
// reaches it and Enter or Space press it.
class TextButton final : public StatelessWidget {
 public:
  struct Options {
    std::string label;
    std::function<void()> onPressed;
  };
  static constexpr double kHeight = 36;
  static constexpr double kMinWidth = 64;

  explicit TextButton(Options options, std::optional<Key> key = std::nullopt)
      : StatelessWidget(std::move(key)), _options(std::move(options)) {}
  const Options& options() const { return _options; }
  WidgetPtr build(BuildContext& context) const override;

 private:
  Options _options;
};

}  // namespace toolkit
