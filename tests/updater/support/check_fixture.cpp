/*
 * Gives the updater tests a ready environment and runs a check for them from start to end. The
 * environment uses the fixture's own loop, driver and folders, with fixed versions, so a result
 * depends on the feed alone. A check is started first, then the loop is pumped until the updater
 * reports none in progress.
 */
#include "check_fixture.h"

#include "task_outcome.h"

namespace updater::testing {

using namespace std::chrono_literals;

UpdaterEnvironment CheckFixture::environment(const PublicKey& key) {
  UpdaterEnvironment environment;
  environment.manifest = {kApplicationId, "Counter", "1.0.0", {key}, {}};
  environment.loop = &loop;
  environment.driver = driver;
  environment.stateFile = home / "config/updater-state";
  environment.cacheFolder = home / "cache";
  environment.transport.connectTimeout = 5s;
  environment.transport.feedTimeout = 10s;
  environment.platform = {"linux", "x86_64"};
  environment.osVersion = Version::parse("6.1");
  environment.jitter = [](std::chrono::nanoseconds) { return std::chrono::nanoseconds(0); };
  return environment;
}

void CheckFixture::startCheck(StandardUpdater& updater, const std::string& feedUrl) {
  TaskOutcome taken;
  startTask(updater.setFeedUrl(feedUrl), taken);
  ASSERT_EQ("", taken.error);
  startTask(updater.checkForUpdates(false), taken);
  ASSERT_EQ("", taken.error);
}

void CheckFixture::finishCheck(const StandardUpdater& updater) {
  ASSERT_TRUE(pumpUntil(
      loop, [this] { loop.runUntilIdle(); }, [&] { return !updater.checkInProgress(); }));
}

void CheckFixture::check(StandardUpdater& updater, const std::string& feedUrl) {
  // A failed ASSERT leaves only the function it is in, so without this the wait would go on after
  // a failed start.
  ASSERT_NO_FATAL_FAILURE(startCheck(updater, feedUrl));
  finishCheck(updater);
}

}  // namespace updater::testing
