#pragma once

// Tasks started on behalf of an object that may go away while they wait. Started with spawn they
// would free themselves only by running to their end, so a task still suspended when its owner
// is destroyed would keep its frame (and everything that frame holds) for the life of the
// process. A scope owns the tasks it starts instead: those still suspended when it is destroyed
// are destroyed with it. Start with a `TaskScope` member and `_scope.spawn(task())`.

#include <coroutine>
#include <set>

#include "foundation/task.h"

namespace foundation {

class TaskScope {
 public:
  TaskScope() = default;
  TaskScope(const TaskScope&) = delete;
  TaskScope& operator=(const TaskScope&) = delete;
  // Destroys the frames of the tasks still suspended, innermost awaited task included. Whatever
  // was to resume them must not do so any more: the awaitables of awaitables.h forget a frame
  // that is destroyed while it waits on them; a hand-written awaiter must do the same.
  ~TaskScope();

  // Starts `task` at once; it runs until its first suspension before this returns, and its frame
  // is freed when it ends. A failure goes to reportUncaughtError.
  void spawn(Task<void> task);

 private:
  struct Runner;
  static Runner run(Task<void> task);

  std::set<std::coroutine_handle<>> _suspended;
};

}  // namespace foundation
