#include "foundation/worker_thread.h"

#include <utility>

#include "thread_start.h"

namespace foundation {

WorkerThread::~WorkerThread() {
  std::thread last;
  {
    std::lock_guard lock(_mutex);
    last = std::move(_thread);
  }
  // It ends once it has run every queued job.
  if (last.joinable()) last.join();
}

void WorkerThread::post(std::function<void()> job) {
  std::thread ended;
  {
    std::lock_guard lock(_mutex);
    _jobs.push_back(std::move(job));
    if (_running) return;
    _running = true;
    // The last thread gave up the queue and is ending, if it has not ended yet.
    ended = std::move(_thread);
    _thread = startThreadWithoutSignals([this] { run(); });
  }
  if (ended.joinable()) ended.join();
}

void WorkerThread::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(_mutex);
      if (_jobs.empty()) {
        _running = false;
        return;
      }
      job = std::move(_jobs.front());
      _jobs.pop_front();
    }
    job();
  }
}

}  // namespace foundation
