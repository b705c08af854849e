#pragma once

// Awaitables that connect tasks to the event loop: waiting for a while, and running blocking work
// on a worker thread with the result delivered back on the loop's thread.

#include <chrono>
#include <coroutine>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "foundation/event_loop.h"
#include "foundation/worker_thread.h"

namespace foundation {

// Resumes the awaiting task on the loop after the given time. Virtual clocks make this instant in
// tests.
inline auto sleepFor(EventLoop& loop, std::chrono::nanoseconds duration) {
  struct Awaiter {
    EventLoop& loop;
    std::chrono::nanoseconds duration;
    bool await_ready() const noexcept { return duration.count() <= 0; }
    void await_suspend(std::coroutine_handle<> awaiting) {
      loop.startTimer(loop.now() + duration, [awaiting] { awaiting.resume(); });
    }
    void await_resume() const noexcept {}
  };
  return Awaiter{loop, duration};
}

// Suspends and resumes on the loop's thread through its queue: used to leave a worker thread,
// and to let the loop run other work in between.
inline auto resumeOn(EventLoop& loop) {
  struct Awaiter {
    EventLoop& loop;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) {
      loop.post([awaiting] { awaiting.resume(); });
    }
    void await_resume() const noexcept {}
  };
  return Awaiter{loop};
}

// Runs `job` on the worker and resumes the awaiting task on the loop's thread with its result or
// its exception.
template <typename Job>
auto runOnWorker(EventLoop& loop, WorkerThread& worker, Job job) {
  using Result = std::invoke_result_t<Job&>;
  struct Awaiter {
    EventLoop& loop;
    WorkerThread& worker;
    Job job;
    std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};
    std::exception_ptr error;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> awaiting) {
      worker.post([this, awaiting] {
        try {
          if constexpr (std::is_void_v<Result>) {
            job();
          } else {
            result.emplace(job());
          }
        } catch (...) {
          error = std::current_exception();
        }
        loop.post([awaiting] { awaiting.resume(); });
      });
    }
    Result await_resume() {
      if (error) std::rethrow_exception(error);
      if constexpr (!std::is_void_v<Result>) return std::move(*result);
    }
  };
  return Awaiter{loop, worker, std::move(job), {}, {}};
}

}  // namespace foundation
