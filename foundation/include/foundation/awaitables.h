#pragma once

// Awaitables that connect tasks to the event loop: waiting for a while, and running blocking work
// on a worker thread with the result delivered back on the loop's thread. Start with, inside a
// Task, `co_await sleepFor(loop, 500ms)` or `co_await runOnWorker(loop, worker, job)`.

#include <chrono>
#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "foundation/event_loop.h"
#include "foundation/waiting_frame.h"
#include "foundation/worker_thread.h"

namespace foundation {

// A frame destroyed while it waits (its owner's TaskScope went away) is forgotten by the awaiter
// it waits on: its timer is cancelled, and work already queued to resume it does nothing.
// Awaiters let go of what they share once resumed, so that a compiler destroying a temporary
// awaiter twice at the end of its co_await (GCC 12 does) releases nothing twice.

// Resumes the awaiting task on the loop after the given time. Virtual clocks make this instant in
// tests.
inline auto sleepFor(EventLoop& loop, std::chrono::nanoseconds duration) {
  struct Awaiter {
    EventLoop& loop;
    std::chrono::nanoseconds duration;
    std::optional<TimerId> timer;
    ~Awaiter() {
      if (timer) loop.cancelTimer(*timer);
    }
    bool await_ready() const noexcept { return duration.count() <= 0; }
    void await_suspend(std::coroutine_handle<> awaiting) {
      timer = loop.startTimer(loop.now() + duration, [this, awaiting] {
        timer.reset();
        awaiting.resume();
      });
    }
    void await_resume() const noexcept {}
  };
  return Awaiter{loop, duration, std::nullopt};
}

// Suspends and resumes on the loop's thread through its queue: used to leave a worker thread,
// and to let the loop run other work in between.
inline auto resumeOn(EventLoop& loop) {
  struct Awaiter {
    EventLoop& loop;
    std::optional<WaitingFrame> waiting;
    ~Awaiter() {
      if (waiting) waiting->forget();
    }
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) {
      waiting.emplace(awaiting);
      loop.post([frame = *waiting] { frame.resume(); });
    }
    void await_resume() noexcept { waiting.reset(); }
  };
  return Awaiter{loop, std::nullopt};
}

// Runs `job` on the worker and resumes the awaiting task on the loop's thread with its result or
// its exception. The job and its result live in the awaiting frame: that frame is not to be
// destroyed while the job runs (join the worker first).
template <typename Job>
auto runOnWorker(EventLoop& loop, WorkerThread& worker, Job job) {
  using Result = std::invoke_result_t<Job&>;
  struct Awaiter {
    EventLoop& loop;
    WorkerThread& worker;
    Job job;
    std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};
    std::exception_ptr error;
    std::optional<WaitingFrame> waiting;
    ~Awaiter() {
      if (waiting) waiting->forget();
    }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) {
      waiting.emplace(awaiting);
      worker.post([this, &loop = loop, frame = *waiting] {
        try {
          if constexpr (std::is_void_v<Result>) {
            job();
          } else {
            result.emplace(job());
          }
        } catch (...) {
          error = std::current_exception();
        }
        loop.post([frame] { frame.resume(); });
      });
    }
    Result await_resume() {
      waiting.reset();
      if (error) std::rethrow_exception(error);
      if constexpr (!std::is_void_v<Result>) return std::move(*result);
    }
  };
  return Awaiter{loop, worker, std::move(job), {}, {}, std::nullopt};
}

}  // namespace foundation
