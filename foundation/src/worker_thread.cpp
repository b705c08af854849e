#include "foundation/worker_thread.h"

#include <utility>

#include "thread_start.h"

namespace foundation {

WorkerThread::WorkerThread() : _thread(startThreadWithoutSignals([this] { run(); })) {}

WorkerThread::~WorkerThread() {
  {
    std::lock_guard lock(_mutex);
    _stopping = true;
  }
  _ready.notify_one();
  _thread.join();
}

void WorkerThread::post(std::function<void()> job) {
  {
    std::lock_guard lock(_mutex);
    _jobs.push_back(std::move(job));
  }
  _ready.notify_one();
}

void WorkerThread::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(_mutex);
      _ready.wait(lock, [this] { return _stopping || !_jobs.empty(); });
      if (_jobs.empty()) return;
      job = std::move(_jobs.front());
      _jobs.pop_front();
    }
    job();
  }
}

}  // namespace foundation
