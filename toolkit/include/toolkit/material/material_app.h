#pragma once

// The root of a Material application: the window's title, the theme and the home page. Start
// with `runApp(make<MaterialApp>(MaterialApp::Options{.title = ..., .home = ...}))`.

#include <string>

#include "toolkit/material/theme.h"
#include "toolkit/widget.h"

namespace toolkit {

// The root of a Material application: names the window, provides the theme and the default text
// style, and shows the home page.
class MaterialApp final : public StatelessWidget {
 public:
  struct Options {
    std::string title;
    ThemeData theme = ThemeData::fromSwatch(Colors::blue);
    WidgetPtr home;
  };
  explicit MaterialApp(Options options) : _options(std::move(options)) {}
  const Options& options() const { return _options; }
  WidgetPtr build(BuildContext& context) const override;

 private:
  Options _options;
};

}  // namespace toolkit
