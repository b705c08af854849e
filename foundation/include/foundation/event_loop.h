#pragma once

// The event loop of the user-interface thread as the libraries see it: post work to it from any
// thread, and set timers on it. The toolkit's binding provides one (`Binding::loop()`); start there
// rather than implementing this interface, which tests do.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "foundation/clock.h"

namespace foundation {

using TimerId = std::uint64_t;

// The loop of the user-interface thread. Work posted from any thread runs on the loop's thread;
// timers are started and cancelled on the loop's thread only.
class EventLoop {
 public:
  virtual ~EventLoop() = default;

  // Thread-safe: the one way for other threads to reach the loop's thread.
  virtual void post(std::function<void()> work) = 0;
  virtual TimerId startTimer(SteadyTime deadline, std::function<void()> work) = 0;
  // Cancelling a timer that has fired or was cancelled already does nothing.
  virtual void cancelTimer(TimerId id) = 0;
  virtual const Clock& clock() const = 0;

  SteadyTime now() const { return clock().now(); }
};

// The queues every concrete loop shares: a locked queue of posted work and an ordered set of
// timers. Concrete loops decide how to sleep until the next deadline and how to be woken.
class QueuedEventLoop : public EventLoop {
 public:
  explicit QueuedEventLoop(const Clock& clock) : _clock(clock) {}

  void post(std::function<void()> work) override;
  TimerId startTimer(SteadyTime deadline, std::function<void()> work) override;
  void cancelTimer(TimerId id) override;
  const Clock& clock() const override { return _clock; }

  // Runs the posted work and the timers that are due now. Returns whether anything ran.
  bool runPending();
  std::optional<SteadyTime> nextDeadline() const;
  bool hasPostedWork() const;

 protected:
  // Called after work is posted, from the posting thread, so that a sleeping loop wakes up.
  virtual void wake() {}

 private:
  bool runPosted();
  bool runDueTimers();

  const Clock& _clock;
  mutable std::mutex _postedMutex;
  std::vector<std::function<void()>> _posted;
  struct TimerKey {
    SteadyTime deadline;
    TimerId id;
    // NOLINTNEXTLINE(modernize-use-nullptr): clang-tidy 14 misreads a defaulted <=>
    auto operator<=>(const TimerKey&) const = default;
  };
  std::map<TimerKey, std::function<void()>> _timers;
  std::map<TimerId, SteadyTime> _timerDeadlines;
  TimerId _nextTimerId = 1;
};

// A loop driven by hand on a virtual clock: tests and headless rendering use it to run posted
// work and to move time forward without sleeping.
class ManualEventLoop final : public QueuedEventLoop {
 public:
  explicit ManualEventLoop(VirtualClock& clock) : QueuedEventLoop(clock), _virtualClock(clock) {}

  // Runs everything that is ready at the current time, including work it posts in turn.
  void runUntilIdle();
  // Moves time forward step by step, running every timer at its own deadline on the way.
  void advance(std::chrono::nanoseconds by);

 private:
  VirtualClock& _virtualClock;
};

}  // namespace foundation
