#pragma once

// A page that counts the taps on its button, for the tests of the toolkit in a real window: the
// window program shows it, and the screenshot check draws it off screen to compare.

#include <string>

#include "toolkit/material/floating_action_button.h"
#include "toolkit/material/icons.h"
#include "toolkit/material/material_app.h"
#include "toolkit/material/scaffold.h"
#include "toolkit/material/theme.h"
#include "toolkit/widgets/layout.h"
#include "toolkit/widgets/text.h"

namespace tally {

inline constexpr const char* kWindowTitle = "Toolkit Window";

class TallyPage final : public toolkit::StatefulWidget {
 public:
  std::unique_ptr<toolkit::StateBase> createState() const override;
};

class TallyPageState final : public toolkit::State<TallyPage> {
 public:
  toolkit::WidgetPtr build(toolkit::BuildContext& context) override {
    using namespace toolkit;
    return make<Scaffold>(Scaffold::Options{
        .appBar = make<AppBar>(AppBar::Options{.title = make<Text>(kWindowTitle)}),
        .body = make<Center>(make<Column>(
            Column::Options{.children = {make<Text>("Taps so far:"),
                                         make<Text>(std::to_string(_taps),
                                                    Theme::of(context).textTheme.headlineMedium)},
                            .mainAxisAlignment = MainAxisAlignment::center})),
        .floatingActionButton = make<FloatingActionButton>(
            FloatingActionButton::Options{.onPressed = [this] { setState([this] { ++_taps; }); },
                                          .tooltip = "Tap",
                                          .child = make<Icon>(Icons::add)}),
    });
  }

 private:
  int _taps = 0;
};

inline std::unique_ptr<toolkit::StateBase> TallyPage::createState() const {
  return std::make_unique<TallyPageState>();
}

inline toolkit::WidgetPtr tallyApp() {
  return toolkit::make<toolkit::MaterialApp>(
      toolkit::MaterialApp::Options{.title = kWindowTitle, .home = toolkit::make<TallyPage>()});
}

}  // namespace tally
