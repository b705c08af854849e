#include "foundation/worker_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>
#include <vector>

namespace foundation {
namespace {

using namespace std::chrono_literals;

// The jobs' record, written from the worker and read from the test.
struct Record {
  std::mutex mutex;
  std::vector<int> done;

  void add(int job) {
    const std::lock_guard lock(mutex);
    done.push_back(job);
  }
  std::vector<int> read() {
    const std::lock_guard lock(mutex);
    return done;
  }
};

// Threads of this process, from the kernel's list; none on systems without /proc.
std::size_t threadsOfThisProcess() {
  std::error_code error;
  std::size_t count = 0;
  for (std::filesystem::directory_iterator task("/proc/self/task", error), end;
       !error && task != end; task.increment(error)) {
    ++count;
  }
  return count;
}

void waitUntilDone(std::future<void>& finished) {
  ASSERT_EQ(std::future_status::ready, finished.wait_for(10s)) << "the jobs never ran";
}

TEST(WorkerThreadTest, runsJobsInOrderAcrossBurstsAndEndsItsThreadBetweenThem) {
  const std::size_t threadsBefore = threadsOfThisProcess();
  Record record;
  WorkerThread worker;
  for (int burst = 0; burst < 3; ++burst) {
    std::promise<void> lastRan;
    std::future<void> finished = lastRan.get_future();
    for (int job = 0; job < 4; ++job)
      worker.post([&record, burst, job] { record.add(burst * 10 + job); });
    worker.post([&] { lastRan.set_value(); });
    waitUntilDone(finished);
    if (threadsBefore == 0) continue;
    // The thread gives the queue up and ends by itself once it is empty.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (threadsOfThisProcess() != threadsBefore && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(threadsBefore, threadsOfThisProcess()) << "a thread is left after burst " << burst;
  }
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 10, 11, 12, 13, 20, 21, 22, 23}), record.read());
}

TEST(WorkerThreadTest, runsWhatJobsQueueAndWhatIsQueuedWhenItGoes) {
  Record record;
  {
    WorkerThread worker;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The first job holds the thread while more are queued behind it, one of them queueing another.
    worker.post([&record, released] {
      released.wait();
      record.add(1);
    });
    worker.post([&] {
      record.add(2);
      worker.post([&record] { record.add(4); });
    });
    worker.post([&record] { record.add(3); });
    release.set_value();
  }
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), record.read());
}

TEST(WorkerThreadTest, jobsPostedFromOtherThreadsAllRun) {
  Record record;
  {
    WorkerThread worker;
    std::vector<std::thread> posters;
    posters.reserve(4);
    for (int poster = 0; poster < 4; ++poster) {
      posters.emplace_back([&worker, &record, poster] {
        for (int job = 0; job < 100; ++job) {
          worker.post([&record, poster, job] { record.add(poster * 1000 + job); });
          if (job % 10 == 0) std::this_thread::sleep_for(100us);
        }
      });
    }
    for (std::thread& poster : posters) poster.join();
  }
  std::vector<int> done = record.read();
  ASSERT_EQ(400U, done.size());
  // Each poster's jobs ran in the order it queued them.
  for (int poster = 0; poster < 4; ++poster) {
    int last = -1;
    for (const int job : done) {
      if (job / 1000 != poster) continue;
      EXPECT_EQ(last + 1, job % 1000);
      last = job % 1000;
    }
  }
}

}  // namespace
}  // namespace foundation
