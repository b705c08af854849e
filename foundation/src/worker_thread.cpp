#include "foundation/worker_thread.h"

#include <csignal>
#include <utility>

namespace foundation {

WorkerThread::WorkerThread() {
  // The thread starts with every signal blocked, and so do the threads it starts in turn (a
  // resolver's): signals sent to the process, such as a request to end, go to the
  // user-interface thread, whose loop is the one that wakes up for them.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  _thread = std::thread([this] { run(); });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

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
