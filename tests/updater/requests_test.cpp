/*
 * Drives a StandardUpdater through its request methods: refusals, overlapping checks, scheduling
 * across a restart and the ownership check on the cache folder. A test makes an updater from the
 * fixture, sets a feed address before a check can start, pumps the manual loop until the check
 * ends and reads the outcome from the recording driver. Tests move virtual time by advancing the
 * loop, so due times can be compared exactly.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "foundation/event_loop.h"
#include "loopback.h"
#include "recording_user_driver.h"
#include "task_outcome.h"
#include "temporary_folder.h"
#include "test_publisher.h"
#include "updater/standard_updater.h"

namespace updater {
namespace {

using namespace std::chrono_literals;
using testing::startTask;
using testing::TaskOutcome;

// An updater on a virtual clock whose feed host refuses connections, so that every check fails
// fast without leaving the machine.
struct RequestsTest : ::testing::Test {
  // Members are destroyed in reverse order: the loop goes before the clock it refers to, and the
  // folder goes last, after everything that may use files in it.
  testing::TemporaryFolder folder;
  foundation::VirtualClock clock{foundation::WallTime(std::chrono::hours(480'000))};
  foundation::ManualEventLoop loop{clock};
  std::shared_ptr<testing::RecordingUserDriver> driver =
      std::make_shared<testing::RecordingUserDriver>();
  const std::string unreachableFeed =
      "https://127.0.0.1:" + std::to_string(testsupport::freeLoopbackPort()) + "/appcast.xml";

  // Each call reuses the fixture's state file, cache folder and driver, so a second updater picks
  // up what the first one saved and its events are appended to the same list.
  std::unique_ptr<StandardUpdater> makeUpdater() {
    UpdaterEnvironment environment;
    environment.manifest = {
        "org.example.counter", "Counter", "1.0.0", {generateKeyPair().publicKey}, {}};
    environment.loop = &loop;
    environment.driver = driver;
    environment.stateFile = folder / "config/updater-state";
    environment.cacheFolder = folder / "cache";
    // Without jitter a scheduled check falls on the exact second that the tests compute.
    environment.jitter = [](std::chrono::nanoseconds) { return std::chrono::nanoseconds(0); };
    return std::make_unique<StandardUpdater>(std::move(environment));
  }

  // Runs the task without pumping the loop, so a request that waited for its check would still be
  // unfinished and fail the expectation. An empty string means the request was taken.
  std::string request(foundation::Task<void> task) {
    TaskOutcome outcome;
    startTask(std::move(task), outcome);
    EXPECT_TRUE(outcome.done) << "a request completes as soon as it is taken or refused";
    return outcome.error;
  }

  void finishChecks(StandardUpdater& updater) {
    ASSERT_TRUE(testing::pumpUntil(
        loop, [this] { loop.runUntilIdle(); }, [&] { return !updater.checkInProgress(); }));
  }
};

TEST_F(RequestsTest, refusedRequestsSayWhy) {
  auto updater = makeUpdater();
  EXPECT_EQ("cannot check for updates: no feed address has been set",
            request(updater->checkForUpdates(false)));
  for (const char* address : {"http://example.org/appcast.xml", "ftp://example.org/appcast.xml",
                              "file:///etc/passwd", "https://", "example.org/appcast.xml", ""}) {
    const std::string error = request(updater->setFeedUrl(address));
    EXPECT_NE(std::string::npos, error.find("only https:// addresses are allowed")) << address;
  }
  EXPECT_EQ("cannot check for updates: no feed address has been set",
            request(updater->checkForUpdates(true)))
      << "refused addresses are not kept";
  for (int seconds : {3599, 0, -3600}) {
    EXPECT_EQ("the scheduled-check interval of " + std::to_string(seconds) +
                  " s is refused: it must be at least 3600 s",
              request(updater->setScheduledCheckInterval(seconds)));
  }
  EXPECT_FALSE(updater->nextScheduledCheck()) << "a refused interval schedules nothing";
  EXPECT_TRUE(driver->events().empty());
}

TEST_F(RequestsTest, takesTheStartUpRequestsWithoutWaitingForTheCheck) {
  auto updater = makeUpdater();
  EXPECT_EQ("", request(updater->setFeedUrl(unreachableFeed)));
  EXPECT_EQ("", request(updater->checkForUpdates(false)));
  EXPECT_TRUE(updater->checkInProgress()) << "the check runs on after its request completed";
  EXPECT_EQ("", request(updater->setScheduledCheckInterval(3600)));
  finishChecks(*updater);
  EXPECT_EQ((std::vector<std::string>{"checking interactive", "failed cannot connect"}),
            driver->events());
}

TEST_F(RequestsTest, checksNeverOverlapAndAUserRequestTakesOverTheRunningCheck) {
  auto updater = makeUpdater();
  (void)request(updater->setFeedUrl(unreachableFeed));
  (void)request(updater->checkForUpdates(true));
  (void)request(updater->checkForUpdates(true));
  (void)request(updater->checkForUpdates(false));
  finishChecks(*updater);
  // Two events are one start and one failure; a second check would have added its own pair. The
  // start stays recorded as background, since the first request began the check.
  ASSERT_EQ(2u, driver->events().size()) << "one check, not three";
  EXPECT_EQ("checking background", driver->events()[0]);
  EXPECT_EQ(CheckFailureKind::cannotConnect, driver->lastFailure()->kind);
}

TEST_F(RequestsTest, scheduledChecksFollowTheIntervalAndSurviveARestart) {
  auto updater = makeUpdater();
  (void)request(updater->setFeedUrl(unreachableFeed));
  (void)request(updater->setScheduledCheckInterval(7200));
  loop.runUntilIdle();  // never checked before: the first scheduled check is due now
  finishChecks(*updater);
  ASSERT_EQ("checking background", driver->events().at(0));
  const auto firstCheck = updater->state().lastCheck;
  ASSERT_TRUE(firstCheck);
  EXPECT_EQ(clock.now() + 2h, updater->nextScheduledCheck());

  loop.advance(1h);
  updater.reset();  // the program ends an hour after the check

  auto restarted = makeUpdater();
  // The state file keeps whole seconds, so the remembered time is compared after rounding down.
  EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(*firstCheck), restarted->state().lastCheck);
  (void)request(restarted->setFeedUrl(unreachableFeed));
  (void)request(restarted->setScheduledCheckInterval(7200));
  // Checked at T with a 2 h interval and restarted at T + 1 h, the next check is due at T + 2 h,
  // one hour from now. Counting from the restart would give T + 3 h.
  EXPECT_EQ(clock.now() + 1h, restarted->nextScheduledCheck())
      << "counted from the check of the earlier run";
  loop.advance(1h - 1s);
  EXPECT_EQ(2u, driver->events().size());
  loop.advance(1s);
  finishChecks(*restarted);
  // Each failed check leaves two events, so index 2 is the start of the second check.
  EXPECT_EQ(4u, driver->events().size());
  EXPECT_EQ("checking background", driver->events()[2]);
}

TEST_F(RequestsTest, aCheckRefusesACacheFolderThatAnotherUserOwns) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  std::filesystem::create_directories(folder / "cache");
  ASSERT_EQ(0, ::chown((folder / "cache").c_str(), 54321, 54321));
  auto updater = makeUpdater();
  (void)request(updater->setFeedUrl(unreachableFeed));
  (void)request(updater->checkForUpdates(false));
  finishChecks(*updater);
  ASSERT_TRUE(driver->lastFailure());
  // The feed is unreachable here too, so a storage failure instead of cannotConnect shows that the
  // folder is examined first.
  EXPECT_EQ(CheckFailureKind::storage, driver->lastFailure()->kind)
      << "refused before the server is asked, not " << driver->lastFailure()->detail;
  EXPECT_NE(std::string::npos, driver->lastFailure()->detail.find("belongs to user 54321"));
}

}  // namespace
}  // namespace updater
