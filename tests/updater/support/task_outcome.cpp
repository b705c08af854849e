/*
 * Runs a task and records how it ended in a struct the caller owns.
 */
#include "task_outcome.h"

#include <exception>

namespace updater::testing {
namespace {

foundation::Task<void> capture(foundation::Task<void> task, TaskOutcome& outcome) {
  try {
    co_await std::move(task);
  } catch (const std::exception& error) {
    outcome.error = error.what();
  }
  // Set last, so the error text is already in place when done turns true.
  outcome.done = true;
}

}  // namespace

void startTask(foundation::Task<void> task, TaskOutcome& outcome) {
  foundation::spawn(capture(std::move(task), outcome));
}

}  // namespace updater::testing
