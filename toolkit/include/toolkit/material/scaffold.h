#pragma once

// The page frame of a Material application: top bar, body and floating action button. Start
// with `make<Scaffold>(Scaffold::Options{.appBar = make<AppBar>(...), .body = ...})`.

#include "toolkit/widget.h"

namespace toolkit {

// A page frame: a top bar, the body under it, and a floating action button at the end-bottom
// corner, on the theme's background.
class Scaffold final : public StatelessWidget {
 public:
  struct Options {
    WidgetPtr appBar;
    WidgetPtr body;
    WidgetPtr floatingActionButton;
  };
  explicit Scaffold(Options options) : _options(std::move(options)) {}
  WidgetPtr build(BuildContext& context) const override;

 private:
  Options _options;
};

// The top bar: a title on the primary colour.
class AppBar final : public StatelessWidget {
 public:
  struct Options {
    WidgetPtr title;
  };
  static constexpr double kHeight = 56;
  explicit AppBar(Options options) : _options(std::move(options)) {}
  WidgetPtr build(BuildContext& context) const override;

 private:
  Options _options;
};

}  // namespace toolkit
