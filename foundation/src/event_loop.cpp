/*
 * Runs posted work and timers in rounds on the thread that calls runPending: first the posted
 * batch, then the timers that are due. A mutex guards the posted queue alone, so other threads may
 * post, while timers belong to the loop's own thread. The manual loop drives the same rounds from
 * a virtual clock that it moves itself.
 */
#include "foundation/event_loop.h"

#include <utility>

namespace foundation {

void QueuedEventLoop::post(std::function<void()> work) {
  {
    std::lock_guard lock(_postedMutex);
    _posted.push_back(std::move(work));
  }
  wake();
}

TimerId QueuedEventLoop::startTimer(SteadyTime deadline, std::function<void()> work) {
  TimerId id = _nextTimerId++;
  // The id in the key keeps timers with equal deadlines apart.
  _timers.emplace(TimerKey{deadline, id}, std::move(work));
  _timerDeadlines.emplace(id, deadline);
  return id;
}

void QueuedEventLoop::cancelTimer(TimerId id) {
  auto found = _timerDeadlines.find(id);
  if (found == _timerDeadlines.end()) return;
  _timers.erase(TimerKey{found->second, id});
  _timerDeadlines.erase(found);
}

bool QueuedEventLoop::runPending() {
  bool ran = runPosted();
  // The call stands left of `||` so that due timers run even when posted work did.
  ran = runDueTimers() || ran;
  return ran;
}

bool QueuedEventLoop::runPosted() {
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard lock(_postedMutex);
    // Taken under the lock but run without it, so that work may post more; that waits for the next
    // round.
    batch.swap(_posted);
  }
  for (auto& work : batch) work();
  return !batch.empty();
}

bool QueuedEventLoop::runDueTimers() {
  // Only the timers due when the round starts run in it: a timer that restarts itself at "now"
  // waits for the next round and cannot starve the loop.
  const SteadyTime now = _clock.now();
  std::vector<TimerKey> due;
  for (const auto& [key, work] : _timers) {
    if (key.deadline > now) break;
    due.push_back(key);
  }
  bool ran = false;
  for (const TimerKey& key : due) {
    auto found = _timers.find(key);
    if (found == _timers.end()) continue;  // cancelled by an earlier timer of this round
    // Moved out and erased before the call, so that the work may cancel its own id or start
    // timers.
    auto work = std::move(found->second);
    _timerDeadlines.erase(key.id);
    _timers.erase(found);
    work();
    ran = true;
  }
  return ran;
}

std::optional<SteadyTime> QueuedEventLoop::nextDeadline() const {
  if (_timers.empty()) return std::nullopt;
  return _timers.begin()->first.deadline;
}

bool QueuedEventLoop::hasPostedWork() const {
  std::lock_guard lock(_postedMutex);
  return !_posted.empty();
}

void ManualEventLoop::runUntilIdle() {
  while (runPending()) {
  }
}

void ManualEventLoop::advance(std::chrono::nanoseconds by) {
  const SteadyTime end = _virtualClock.now() + by;
  runUntilIdle();
  // Goes from deadline to deadline: with timers at 3 ms and 7 ms, advancing by 10 ms stops at 3, 7
  // and 10.
  for (auto next = nextDeadline(); next && *next <= end; next = nextDeadline()) {
    _virtualClock.advanceTo(*next);
    runUntilIdle();
  }
  _virtualClock.advanceTo(end);
  runUntilIdle();
}

}  // namespace foundation
