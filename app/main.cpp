// The counter program: its entry routine, the application shell and the counter page.

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/task.h"
#include "foundation/uncaught_error.h"
#include "toolkit/binding.h"
#include "toolkit/material/floating_action_button.h"
#include "toolkit/material/icons.h"
#include "toolkit/material/material_app.h"
#include "toolkit/material/scaffold.h"
#include "toolkit/material/theme.h"
#include "toolkit/widgets/layout.h"
#include "toolkit/widgets/text.h"
#include "updater/ui/shared_updater.h"

namespace counter {

// The page is a declaration of widgets and reads best with their names unqualified, as the
// example program does too. Tests compile this file into their own executables and live in a
// namespace of their own, so that this directive stays in here.
using namespace toolkit;

class MyHomePage final : public StatefulWidget {
 public:
  explicit MyHomePage(std::string title) : _title(std::move(title)) {}

  const std::string& title() const { return _title; }
  std::unique_ptr<StateBase> createState() const override;

 private:
  std::string _title;
};

// The state is private to this file: an unnamed namespace is how C++ says so (a name such as
// `_MyHomePageState`, an underscore before a capital, is reserved to the implementation).
namespace {

class MyHomePageState final : public State<MyHomePage> {
  // Tests set the count near the ends of its range through this; they define it.
  friend struct CounterTestAccess;

 public:
  WidgetPtr build(BuildContext& context) override {
    return make<Scaffold>(Scaffold::Options{
        .appBar = make<AppBar>(AppBar::Options{.title = make<Text>(widget().title())}),
        .body = make<Center>(make<Column>(
            Column::Options{.children = {make<Text>("You have pushed the button this many times:"),
                                         make<Text>(std::to_string(_counter),
                                                    Theme::of(context).textTheme.headlineMedium)},
                            .mainAxisAlignment = MainAxisAlignment::center})),
        .floatingActionButton = make<FloatingActionButton>(
            FloatingActionButton::Options{.onPressed = [this] { _incrementCounter(); },
                                          .tooltip = "Increment",
                                          .child = make<Icon>(Icons::add)}),
    });
  }

 private:
  void _incrementCounter() {
    // Unsigned addition wraps by definition; converting back is two's complement since C++20.
    setState(
        [this] { _counter = static_cast<std::int64_t>(static_cast<std::uint64_t>(_counter) + 1); });
  }

  std::int64_t _counter = 0;
};

}  // namespace

std::unique_ptr<StateBase> MyHomePage::createState() const {
  return std::make_unique<MyHomePageState>();
}

class MyApp final : public StatelessWidget {
 public:
  WidgetPtr build(BuildContext&) const override {
    // A new page description on each build is matched to the page already shown by its type,
    // so the page's state and its count survive a rebuild of the shell.
    return make<MaterialApp>(MaterialApp::Options{
        .title = "Counter Demo",
        .theme = ThemeData::fromSwatch(Colors::blue),
        .home = make<MyHomePage>("Counter Demo Home Page"),
    });
  }
};

// Where updates are announced, how the start-up check runs, and how often the updater checks by
// itself afterwards. COUNTER_FEED_URL is fixed when the program is built: app/CMakeLists.txt
// passes the cache entry of that name to the shipped program, and a closed loopback port to
// counter_demo_offline, the copy that tests and benchmarks run.
constexpr const char* kFeedUrl = COUNTER_FEED_URL;
constexpr bool kCheckInBackground = false;
constexpr int kCheckIntervalSeconds = 3600;

foundation::Task<void> configureUpdates() {
  updater::Updater& updater = updater::ui::sharedUpdater();
  co_await updater.setFeedUrl(kFeedUrl);
  co_await updater.checkForUpdates(kCheckInBackground);
  co_await updater.setScheduledCheckInterval(kCheckIntervalSeconds);
}

foundation::Task<void> main() {
  Binding::ensureInitialized();
  // The counter works without the updater: a refused request is reported, and the page is
  // shown all the same.
  try {
    co_await configureUpdates();
  } catch (...) {
    foundation::reportUncaughtError(std::current_exception());
  }
  runApp(make<MyApp>());
}

}  // namespace counter

int main() {
  return toolkit::runMain(counter::main);
}
