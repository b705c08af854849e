#pragma once

// The round primary action of a page, placed by the page frame (scaffold.h). Start with
// `make<FloatingActionButton>(FloatingActionButton::Options{.onPressed = ..., .child = ...})`.

#include <functional>
#include <string>

#include "toolkit/widget.h"

namespace toolkit {

// The round primary action of a page: 56 across, elevated, with ink, states, a hand cursor,
// keyboard activation and an optional tooltip.
class FloatingActionButton final : public StatefulWidget {
 public:
  struct Options {
    std::function<void()> onPressed;
    std::string tooltip;
    WidgetPtr child;
  };
  static constexpr double kSize = 56;

  explicit FloatingActionButton(Options options) : _options(std::move(options)) {}
  const Options& options() const { return _options; }
  std::unique_ptr<StateBase> createState() const override;

 private:
  Options _options;
};

}  // namespace toolkit
