#pragma once

// Lazy coroutine tasks. A Task starts when it is awaited (or spawned) and resumes its awaiter
// when it ends, by symmetric transfer so that long chains do not grow the stack. Start by writing a
// function that returns `foundation::Task<T>` and uses `co_await` and `co_return`.

#include <coroutine>
#include <exception>
#include <optional>
#include <utility>

#include "foundation/uncaught_error.h"

namespace foundation {

template <typename T = void>
class Task;

namespace detail {

class PromiseBase {
 public:
  std::suspend_always initial_suspend() noexcept { return {}; }

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <typename Promise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> done) noexcept {
      auto continuation = done.promise()._continuation;
      return continuation ? continuation : std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }

  void unhandled_exception() noexcept { _error = std::current_exception(); }
  void setContinuation(std::coroutine_handle<> continuation) { _continuation = continuation; }
  void rethrowIfFailed() const {
    if (_error) std::rethrow_exception(_error);
  }

 private:
  std::coroutine_handle<> _continuation;
  std::exception_ptr _error;
};

template <typename T>
class Promise : public PromiseBase {
 public:
  Task<T> get_return_object() noexcept;
  template <typename U>
  void return_value(U&& value) {
    _value.emplace(std::forward<U>(value));
  }
  T takeValue() {
    rethrowIfFailed();
    return std::move(*_value);
  }

 private:
  std::optional<T> _value;
};

template <>
class Promise<void> : public PromiseBase {
 public:
  Task<void> get_return_object() noexcept;
  void return_void() noexcept {}
  void takeValue() const { rethrowIfFailed(); }
};

}  // namespace detail

template <typename T>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::Promise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle handle) : _handle(handle) {}
  Task(Task&& other) noexcept : _handle(std::exchange(other._handle, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      destroy();
      _handle = std::exchange(other._handle, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { destroy(); }

  bool valid() const { return static_cast<bool>(_handle); }

  auto operator co_await() && noexcept {
    struct Awaiter {
      Handle handle;
      bool await_ready() const noexcept { return !handle || handle.done(); }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
        handle.promise().setContinuation(awaiting);
        return handle;
      }
      T await_resume() { return handle.promise().takeValue(); }
    };
    return Awaiter{_handle};
  }

 private:
  void destroy() {
    if (_handle) _handle.destroy();
    _handle = {};
  }

  Handle _handle;
};

namespace detail {

template <typename T>
Task<T> Promise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}

inline Task<void> Promise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

// A coroutine that nobody awaits: it starts at once, frees itself at the end and hands a
// failure to the report of uncaught errors.
struct Detached {
  struct promise_type {
    Detached get_return_object() noexcept { return {}; }
    std::suspend_never initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { reportUncaughtError(std::current_exception()); }
  };
};

inline Detached runDetached(Task<void> task) {
  co_await std::move(task);
}

}  // namespace detail

// Starts a task that nobody awaits. It runs until its first suspension before spawn returns; a
// failure goes to reportUncaughtError.
inline void spawn(Task<void> task) {
  detail::runDetached(std::move(task));
}

}  // namespace foundation
