/*
 * Drives a CheckScheduler through simulated time, so waits of hours or days run at once and can be
 * pinned to the second. The scheduler gets its loop, a callback for when a check is due, and a
 * source of jitter; the tests set the last check and the interval, advance the loop, then count
 * the callbacks or read nextCheck(). Last checks are given in wall time, while due times are
 * compared in steady time.
 */
#include "updater/check_scheduler.h"

#include <gtest/gtest.h>

#include <limits>
#include <tuple>
#include <vector>

#include "foundation/event_loop.h"

namespace updater {
namespace {

using namespace std::chrono_literals;

struct CheckSchedulerTest : ::testing::Test {
  foundation::VirtualClock clock;
  foundation::ManualEventLoop loop{clock};
  std::vector<foundation::SteadyTime> dueTimes;
  std::chrono::nanoseconds jitter{0};
  std::chrono::nanoseconds lastLimit{0};
  // Must stay the last member: it uses the loop, and its callbacks write to the fields above.
  CheckScheduler scheduler{loop, [this] { dueTimes.push_back(clock.now()); },
                           [this](std::chrono::nanoseconds limit) {
                             lastLimit = limit;
                             return jitter;
                           }};
};

TEST_F(CheckSchedulerTest, waitsForAnIntervalBeforeScheduling) {
  loop.advance(24h);
  EXPECT_TRUE(dueTimes.empty()) << "no interval, no scheduled checks";
}

TEST_F(CheckSchedulerTest, countsFromTheLastCheckOfAnEarlierRun) {
  scheduler.setLastCheck(clock.wallNow() - 20min);
  scheduler.setInterval(1h);
  // 20 of the 60 minutes have already passed, which leaves 40.
  loop.advance(40min - 1s);
  EXPECT_TRUE(dueTimes.empty());
  loop.advance(1s);
  ASSERT_EQ(1u, dueTimes.size());
}

TEST_F(CheckSchedulerTest, checksAtOnceWhenOverdueOrNeverChecked) {
  scheduler.setLastCheck(clock.wallNow() - 5h);
  scheduler.setInterval(1h);
  loop.runUntilIdle();
  EXPECT_EQ(1u, dueTimes.size()) << "overdue";
  // Clearing the last check reschedules by itself, with no new setInterval().
  scheduler.setLastCheck(std::nullopt);
  loop.runUntilIdle();
  EXPECT_EQ(2u, dueTimes.size()) << "never checked";
}

TEST_F(CheckSchedulerTest, repeatsOneIntervalAfterEachFinishedCheck) {
  scheduler.setLastCheck(clock.wallNow());
  scheduler.setInterval(2h);
  loop.advance(2h);
  ASSERT_EQ(1u, dueTimes.size());
  loop.advance(30min);  // the check takes a while
  scheduler.checkFinished(clock.wallNow());
  // The check ended at 2h30, so the next is due at 4h30; counting from its start would fire at 4h,
  // within this advance.
  loop.advance(2h - 1s);
  EXPECT_EQ(1u, dueTimes.size()) << "counted from the end of the last check, not its start";
  loop.advance(1s);
  EXPECT_EQ(2u, dueTimes.size());
}

TEST_F(CheckSchedulerTest, addsTheSpreadWithinItsLimit) {
  jitter = 45s;
  scheduler.setLastCheck(clock.wallNow());
  scheduler.setInterval(1h);
  EXPECT_EQ(60s, lastLimit) << "a sixtieth of an hour";
  EXPECT_EQ(clock.now() + 1h + 45s, scheduler.nextCheck());
  // A sixtieth of 168 hours would be 2.8 hours, so the cap decides.
  scheduler.setInterval(24h * 7);
  EXPECT_EQ(5min, lastLimit) << "never more than five minutes";
  for (int round = 0; round < 100; ++round) {
    const auto picked = randomJitter()(60s);
    ASSERT_GE(picked, 0s);
    ASSERT_LE(picked, 60s);
  }
}

TEST_F(CheckSchedulerTest, aLastCheckInTheFutureCountsFromNow) {
  scheduler.setLastCheck(clock.wallNow() + 24h * 30);  // clock set back since
  // Taken literally, that last check would delay the next by 30 days and an hour.
  scheduler.setInterval(1h);
  EXPECT_EQ(clock.now() + 1h, scheduler.nextCheck());
}

TEST_F(CheckSchedulerTest, lastChecksAtTheEndsOfWallTimeNeitherOverflowNorStall) {
  // About 68 years, which still fits in 64-bit nanoseconds.
  const std::chrono::seconds longestInterval(std::numeric_limits<int>::max());
  for (const auto& [lastCheck, expectedWait, why] :
       std::vector<std::tuple<foundation::WallTime, std::chrono::nanoseconds, const char*>>{
           {foundation::WallTime::max(), longestInterval, "its due time lies past the end"},
           {foundation::WallTime::min(), 0ns, "centuries overdue"}}) {
    scheduler.setLastCheck(lastCheck);
    scheduler.setInterval(longestInterval);
    EXPECT_EQ(clock.now() + expectedWait, scheduler.nextCheck()) << why;
  }
}

}  // namespace
}  // namespace updater
