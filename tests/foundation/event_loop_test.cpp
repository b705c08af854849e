/*
 * Drives an event loop by a virtual clock, so that timers come due when a test advances the time
 * and no test waits for real time. Callbacks write into locals of the test, which are compared
 * after the loop has run.
 */
#include "foundation/event_loop.h"

#include <gtest/gtest.h>

#include <vector>

namespace foundation {
namespace {

using std::chrono::milliseconds;

TEST(EventLoopTest, timersRunInDeadlineOrderAndCancelledOnesNever) {
  VirtualClock clock;
  ManualEventLoop loop(clock);
  std::vector<int> order;
  loop.startTimer(clock.now() + milliseconds(30), [&] { order.push_back(3); });
  const TimerId cancelled =
      loop.startTimer(clock.now() + milliseconds(20), [&] { order.push_back(99); });
  loop.startTimer(clock.now() + milliseconds(10), [&] { order.push_back(1); });
  loop.cancelTimer(cancelled);
  loop.cancelTimer(cancelled);  // twice is harmless
  loop.advance(milliseconds(30));
  EXPECT_EQ((std::vector<int>{1, 3}), order);
}

TEST(EventLoopTest, aTimerRestartingItselfAtNowDoesNotStarveTheLoop) {
  VirtualClock clock;
  ManualEventLoop loop(clock);
  int runs = 0;
  std::function<void()> again = [&] {
    ++runs;
    loop.startTimer(clock.now(), again);
  };
  loop.startTimer(clock.now(), again);
  // The restarted timer is due at once, yet this call returns after one run; the new timer is left
  // for a later call.
  EXPECT_TRUE(loop.runPending());
  EXPECT_EQ(1, runs);
}

TEST(EventLoopTest, workPostedFromAnotherThreadRunsOnTheLoop) {
  VirtualClock clock;
  ManualEventLoop loop(clock);
  int value = 0;
  std::thread poster([&] { loop.post([&] { value = 5; }); });
  // Joined first, so the work is certainly queued before the loop is asked about it.
  poster.join();
  EXPECT_TRUE(loop.hasPostedWork());
  loop.runUntilIdle();
  EXPECT_EQ(5, value);
}

}  // namespace
}  // namespace foundation
