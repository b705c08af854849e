#include "foundation/task_scope.h"

#include <exception>
#include <utility>

#include "foundation/uncaught_error.h"

namespace foundation {

// The coroutine that awaits a started task. It holds the task in its frame, so destroying it
// destroys the task's chain of frames too; it leaves its scope's set when its frame goes, at its
// end or by the scope's destructor.
struct TaskScope::Runner {
  struct promise_type {
    TaskScope* scope = nullptr;

    promise_type() = default;
    promise_type(const promise_type&) = delete;
    promise_type& operator=(const promise_type&) = delete;
    ~promise_type() {
      if (scope != nullptr) {
        scope->_suspended.erase(std::coroutine_handle<promise_type>::from_promise(*this));
      }
    }

    Runner get_return_object() noexcept {
      return Runner{std::coroutine_handle<promise_type>::from_promise(*this)};
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_never final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { reportUncaughtError(std::current_exception()); }
  };

  std::coroutine_handle<promise_type> handle;
};

TaskScope::Runner TaskScope::run(Task<void> task) {
  co_await std::move(task);
}

void TaskScope::spawn(Task<void> task) {
  const auto handle = run(std::move(task)).handle;
  handle.promise().scope = this;
  _suspended.insert(handle);
  handle.resume();
}

TaskScope::~TaskScope() {
  while (!_suspended.empty()) {
    const auto handle = _suspended.extract(_suspended.begin()).value();
    handle.destroy();
  }
}

}  // namespace foundation
