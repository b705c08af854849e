// Water Tracker: a second program on the toolkit and the updater, built against their installed
// packages (examples/CMakeLists.txt). It counts the glasses of water drunk today against a goal of
// eight, and keeps itself up to date from its own feed.

#include <algorithm>
#include <memory>
#include <string>

#include "foundation/task.h"
#include "foundation/uncaught_error.h"
#include "toolkit/binding.h"
#include "toolkit/material/linear_progress_indicator.h"
#include "toolkit/material/material_app.h"
#include "toolkit/material/scaffold.h"
#include "toolkit/material/text_button.h"
#include "toolkit/material/theme.h"
#include "toolkit/widgets/layout.h"
#include "toolkit/widgets/text.h"
#include "updater/ui/shared_updater.h"

namespace water_tracker {

using namespace toolkit;

constexpr int kDailyGoal = 8;

// The design system's teal: the program's own colour, beside the counter's blue.
const MaterialColor kTeal{Color(0xFF009688),
                          {{50, Color(0xFFE0F2F1)},
                           {100, Color(0xFFB2DFDB)},
                           {200, Color(0xFF80CBC4)},
                           {300, Color(0xFF4DB6AC)},
                           {400, Color(0xFF26A69A)},
                           {500, Color(0xFF009688)},
                           {600, Color(0xFF00897B)},
                           {700, Color(0xFF00796B)},
                           {800, Color(0xFF00695C)},
                           {900, Color(0xFF004D40)}}};

class TrackerPage final : public StatefulWidget {
 public:
  std::unique_ptr<StateBase> createState() const override;
};

namespace {

class TrackerPageState final : public State<TrackerPage> {
 public:
  WidgetPtr build(BuildContext& context) override {
    const TextTheme& text = Theme::of(context).textTheme;
    const double progress = std::min(1.0, static_cast<double>(_glasses) / kDailyGoal);
    return make<Scaffold>(Scaffold::Options{
        .appBar = make<AppBar>(AppBar::Options{.title = make<Text>("Water Tracker")}),
        .body = make<Center>(make<SizedBox>(SizedBox::Options{
            .width = 320,
            .child = make<Column>(Column::Options{
                .children =
                    {make<Text>("Glasses of water today", text.titleMedium),
                     make<Text>(std::to_string(_glasses) + " of " + std::to_string(kDailyGoal),
                                text.headlineMedium),
                     make<LinearProgressIndicator>(progress),
                     make<Row>(Row::Options{
                         .children =
                             {make<TextButton>(TextButton::Options{
                                  .label = "Start over",
                                  .onPressed = [this] { setState([this] { _glasses = 0; }); },
                              }),
                              make<TextButton>(TextButton::Options{
                                  .label = "Add a glass",
                                  .onPressed = [this] { setState([this] { ++_glasses; }); },
                              })},
                         .mainAxisAlignment = MainAxisAlignment::end})},
                .mainAxisAlignment = MainAxisAlignment::center,
                .crossAxisAlignment = CrossAxisAlignment::stretch,
                .spacing = 16}),
        })),
    });
  }

 private:
  int _glasses = 0;
};

}  // namespace

std::unique_ptr<StateBase> TrackerPage::createState() const {
  return std::make_unique<TrackerPageState>();
}

class WaterTrackerApp final : public StatelessWidget {
 public:
  WidgetPtr build(BuildContext&) const override {
    return make<MaterialApp>(MaterialApp::Options{
        .title = "Water Tracker",
        .theme = ThemeData::fromSwatch(kTeal),
        .home = make<TrackerPage>(),
    });
  }
};

// The feed address is fixed by the build (WATER_TRACKER_FEED_URL in examples/CMakeLists.txt); the
// program's identity and the keys its releases are signed with come from updater_add_manifest().
constexpr const char* kFeedUrl = WATER_TRACKER_FEED_URL;
constexpr int kCheckIntervalSeconds = 24 * 3600;

foundation::Task<void> configureUpdates() {
  updater::Updater& updater = updater::ui::sharedUpdater();
  co_await updater.setFeedUrl(kFeedUrl);
  co_await updater.checkForUpdates(/*inBackground=*/false);
  co_await updater.setScheduledCheckInterval(kCheckIntervalSeconds);
}

foundation::Task<void> main() {
  Binding::ensureInitialized();
  // A refused request is reported, and the page is shown all the same.
  try {
    co_await configureUpdates();
  } catch (...) {
    foundation::reportUncaughtError(std::current_exception());
  }
  runApp(make<WaterTrackerApp>());
}

}  // namespace water_tracker

int main() {
  return toolkit::runMain(water_tracker::main);
}
