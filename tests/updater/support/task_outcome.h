#pragma once

#include <string>

#include "foundation/task.h"

namespace updater::testing {

struct TaskOutcome {
  bool done = false;
  std::string error;  // what() of the exception the task ended with, if any
};

// Starts the task; the outcome fills in when it ends (at once for a request that is taken or
// refused without waiting). The outcome must outlive the task.
void startTask(foundation::Task<void> task, TaskOutcome& outcome);

}  // namespace updater::testing
