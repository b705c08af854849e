#pragma once

// A background thread for blocking work (network, disk), so that the user-interface thread never
// waits on it. Start with a `WorkerThread` and
// `co_await foundation::runOnWorker(loop, worker, job)` (awaitables.h).

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace foundation {

// Runs jobs on a background thread in the order they were queued. Blocking work (network, disk)
// goes here so that the user-interface thread never waits on it. The thread starts with the first
// job queued and ends once the queue is empty, so that between bursts of work (an update check
// an hour) the process keeps no idle thread and no stack touched by the last burst. The destructor
// finishes the queued jobs and joins.
class WorkerThread {
 public:
  WorkerThread() = default;
  ~WorkerThread();
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;

  void post(std::function<void()> job);

 private:
  void run();

  std::mutex _mutex;
  std::deque<std::function<void()>> _jobs;
  bool _running = false;  // a thread is taking jobs from the queue
  std::thread _thread;    // the one running, or the last one, which may still be ending
};

}  // namespace foundation
