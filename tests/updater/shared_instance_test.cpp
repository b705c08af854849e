/*
 * Checks two things a program has one of: the manifest built into it and the updater its windows
 * share. The second test installs a main loop before it first asks for the shared updater, and
 * drops the updater before it takes the loop away. Requests made in between are judged by their
 * task outcomes.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/event_loop.h"
#include "foundation/main_loop.h"
#include "task_outcome.h"
#include "temporary_folder.h"
#include "updater/encoding.h"
#include "updater/manifest.h"
#include "updater/ui/shared_updater.h"

namespace updater {
namespace {

TEST(Manifest, comesFromTheBuild) {
  const AppManifest& manifest = applicationManifest();
  EXPECT_EQ("org.example.manifest-test", manifest.applicationId);
  EXPECT_EQ("Manifest Test", manifest.displayName);
  EXPECT_EQ("2.5.0-rc.1", manifest.version);
  ASSERT_EQ(2u, manifest.publicKeys.size());
  EXPECT_EQ("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c",
            toHex(manifest.publicKeys[0]));
  EXPECT_EQ(std::vector<std::string>{"beta"}, manifest.channels);
}

TEST(SharedUpdater, isOneInstanceOnTheMainLoopTakingTheStartUpRequests) {
  testing::TemporaryFolder home;
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
  foundation::VirtualClock clock;
  foundation::ManualEventLoop loop(clock);
  foundation::setMainLoop(&loop);

  Updater& updater = ui::sharedUpdater();
  EXPECT_EQ(&updater, &ui::sharedUpdater());
  testing::TaskOutcome outcome;
  // The test doesn't run the loop, so the refusal must be in the outcome by the time `startTask`
  // returns.
  testing::startTask(updater.setFeedUrl("http://example.org/appcast.xml"), outcome);
  EXPECT_NE(std::string::npos, outcome.error.find("only https://"));
  testing::TaskOutcome interval;
  testing::startTask(updater.setScheduledCheckInterval(3600), interval);
  EXPECT_TRUE(interval.done);
  EXPECT_EQ("", interval.error);

  // The loop and its clock are locals of this test, so the shared updater must go before they do.
  ui::replaceSharedUpdater(nullptr);
  foundation::setMainLoop(nullptr);
}

}  // namespace
}  // namespace updater
