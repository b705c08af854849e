// A small program that updates itself, built twice at two versions for the round-trip tests.
// It writes "<version> <pid>" to the file named by ROUND_TRIP_VERSION_FILE, shows one window and,
// when ROUND_TRIP_FEED_URL is set, checks that feed for updates as the user would ask.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/task.h"
#include "foundation/uncaught_error.h"
#include "toolkit/binding.h"
#include "toolkit/material/material_app.h"
#include "toolkit/material/scaffold.h"
#include "toolkit/material/theme.h"
#include "toolkit/widgets/layout.h"
#include "toolkit/widgets/text.h"
#include "updater/ui/shared_updater.h"

namespace {

using namespace toolkit;

void reportVersion() {
  const char* file = std::getenv("ROUND_TRIP_VERSION_FILE");
  if (file == nullptr) return;
  const std::filesystem::path target = file;
  std::filesystem::path temporary = target;
  temporary += ".tmp";
  std::ofstream(temporary) << ROUND_TRIP_VERSION << ' ' << ::getpid() << '\n';
  // Over the file an earlier version wrote, on every system.
  std::error_code ignored;
  std::filesystem::rename(temporary, target, ignored);
}

foundation::Task<void> checkForUpdates() {
  updater::Updater& updater = updater::ui::sharedUpdater();
  if (const char* feed = std::getenv("ROUND_TRIP_FEED_URL")) {
    co_await updater.setFeedUrl(feed);
    co_await updater.checkForUpdates(false);
  }
}

foundation::Task<void> main() {
  Binding::ensureInitialized();
  reportVersion();
  try {
    co_await checkForUpdates();
  } catch (...) {
    foundation::reportUncaughtError(std::current_exception());
  }
  runApp(make<MaterialApp>(MaterialApp::Options{
      .title = "Round Trip",
      .theme = ThemeData::fromSwatch(Colors::blue),
      .home = make<Scaffold>(
          Scaffold::Options{.body = make<Center>(make<Text>("Version " ROUND_TRIP_VERSION))}),
  }));
}

}  // namespace

int main() {
  return toolkit::runMain(main);
}
