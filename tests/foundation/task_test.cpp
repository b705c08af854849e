/*
 * Checks coroutine tasks on a hand-driven loop: when they start, where their results and errors
 * go, which thread they resume on and when their frames are freed. The fixture joins a virtual
 * clock, the loop and a handler that collects errors no task caught. Sleeps end when a test
 * advances the clock, whereas worker jobs run on a real thread and need the loop to be run until
 * their results are back.
 */
#include "foundation/task.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/awaitables.h"
#include "foundation/task_scope.h"

namespace foundation {
namespace {

struct LoopFixture : ::testing::Test {
  VirtualClock clock;
  ManualEventLoop loop{clock};
  std::vector<std::string> uncaught;
  // Swaps the handler for one that writes into this fixture and keeps the old one. The destructor
  // must put it back, as the lambda holds this and uncaught goes away with the fixture.
  UncaughtErrorHandler previous = setUncaughtErrorHandler(
      [this](const std::exception_ptr& error) { uncaught.push_back(describeError(error)); });
  ~LoopFixture() override { setUncaughtErrorHandler(previous); }
};

using TaskTest = LoopFixture;

Task<int> answer() {
  co_return 42;
}
Task<int> sum() {
  co_return co_await answer() + co_await answer();
}
// The co_return after the throw is what makes this a coroutine. Without it the exception would
// leave the call itself and not travel through the task.
Task<void> fail() {
  throw std::runtime_error("feed host refused the request");
  co_return;
}

TEST_F(TaskTest, tasksAreLazyAndChainValues) {
  int seen = 0;
  bool started = false;
  auto task = [&]() -> Task<void> {
    started = true;
    seen = co_await sum();
  }();
  EXPECT_FALSE(started);
  spawn(std::move(task));
  EXPECT_TRUE(started);
  EXPECT_EQ(84, seen);
}

TEST_F(TaskTest, failureTravelsToTheAwaiterAndThenToTheUncaughtReport) {
  std::string caught;
  spawn([&]() -> Task<void> {
    try {
      co_await fail();
    } catch (const std::exception& e) {
      caught = e.what();
    }
  }());
  EXPECT_EQ("feed host refused the request", caught);
  EXPECT_TRUE(uncaught.empty());

  // Nobody awaits this task, so its error goes to the fixture's handler instead of a catch block.
  spawn(fail());
  ASSERT_EQ(1u, uncaught.size());
  EXPECT_EQ("feed host refused the request", uncaught[0]);
}

TEST_F(TaskTest, sleepResumesAtTheVirtualDeadline) {
  std::vector<int> order;
  // A coroutine lambda's captures live in the lambda object, so it must outlive the task.
  auto sleeper = [&](int milliseconds, int mark) -> Task<void> {
    co_await sleepFor(loop, std::chrono::milliseconds(milliseconds));
    order.push_back(mark);
  };
  spawn(sleeper(500, 2));
  spawn(sleeper(100, 1));
  // At 499 ms the 100 ms sleeper has resumed and the 500 ms one has not; one more millisecond
  // brings it to its deadline exactly.
  loop.advance(std::chrono::milliseconds(499));
  EXPECT_EQ((std::vector<int>{1}), order);
  loop.advance(std::chrono::milliseconds(1));
  EXPECT_EQ((std::vector<int>{1, 2}), order);
}

TEST_F(TaskTest, workerResultsComeBackOnTheLoopThread) {
  WorkerThread worker;
  const auto loopThread = std::this_thread::get_id();
  std::thread::id jobThread;
  std::thread::id resumedThread;
  int result = 0;
  std::string error;
  auto work = [&]() -> Task<void> {
    result = co_await runOnWorker(loop, worker, [&] {
      jobThread = std::this_thread::get_id();
      return 7;
    });
    resumedThread = std::this_thread::get_id();
    try {
      co_await runOnWorker(loop, worker, [] { throw std::runtime_error("disk full"); });
    } catch (const std::exception& e) {
      error = e.what();
    }
  };
  spawn(work());
  // The worker runs in real time, so the loop is run again and again, with a limit of 1000 rounds.
  // The error is the last thing the task sets, which makes it the sign that both jobs are done.
  for (int i = 0; i < 1000 && error.empty(); ++i) {
    loop.runUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(7, result);
  EXPECT_NE(loopThread, jobThread);
  EXPECT_EQ(loopThread, resumedThread);
  EXPECT_EQ("disk full", error);
}

// A scope's tasks still waiting when it goes are freed, whatever they wait on, and nothing that
// was to resume them touches them afterwards; a task that ends is freed at its end.
TEST_F(TaskTest, aScopeFreesItsWaitingTasksAndNothingResumesThemAfterwards) {
  std::vector<std::string> events;
  struct Freed {
    std::vector<std::string>& events;
    std::string name;
    // Lives in a coroutine's frame, so its destructor records the moment the frame is freed,
    // whether the task ended or was dropped while waiting.
    ~Freed() { events.push_back(name + " freed"); }
  };
  // Held by pointer so that the test can end the worker while the scope and its waiting task still
  // exist.
  auto worker = std::make_unique<WorkerThread>();
  auto sleeping = [&]() -> Task<void> {
    Freed freed{events, "sleeping"};
    co_await sleepFor(loop, std::chrono::seconds(1));
    events.emplace_back("sleeping resumed");
  };
  auto queued = [&]() -> Task<void> {
    Freed freed{events, "queued"};
    // Waits in the loop's queue. The loop is not run inside the block, so the resumption is still
    // pending when the scope goes.
    co_await resumeOn(loop);
    events.emplace_back("queued resumed");
  };
  auto working = [&]() -> Task<void> {
    Freed freed{events, "working"};
    auto job = runOnWorker(loop, *worker, [] { return 7; });
    co_await job;
    events.emplace_back("working resumed");
  };
  auto ending = [&]() -> Task<void> {
    Freed freed{events, "ending"};
    co_return;
  };
  {
    TaskScope scope;
    scope.spawn(sleeping());
    scope.spawn(queued());
    scope.spawn(working());
    scope.spawn(ending());
    EXPECT_EQ(std::vector<std::string>{"ending freed"}, events);
    worker.reset();  // the job has ended and queued the resumption of its frame
  }
  // The scope may free its three waiting tasks in whatever order, so those entries are sorted. The
  // first stays put, because it was recorded before the scope ended.
  std::sort(events.begin() + 1, events.end());
  EXPECT_EQ(
      (std::vector<std::string>{"ending freed", "queued freed", "sleeping freed", "working freed"}),
      events);
  EXPECT_FALSE(loop.nextDeadline()) << "the sleep's timer was cancelled";
  loop.runUntilIdle();
  loop.advance(std::chrono::seconds(2));
  // Running the loop and passing the sleep's deadline added nothing: a resumed task would have
  // made a fifth entry.
  EXPECT_EQ(4u, events.size());
}

}  // namespace
}  // namespace foundation
