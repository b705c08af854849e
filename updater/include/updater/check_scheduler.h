#pragma once

// Scheduled checks on the loop's timers, counted from the last check. The updater runs one
// itself; programs start with `Updater::setScheduledCheckInterval` (updater.h) instead.

#include <chrono>
#include <functional>
#include <optional>

#include "foundation/event_loop.h"

namespace updater {

// The shortest interval between scheduled checks; shorter ones are refused.
inline constexpr std::chrono::seconds kMinimumCheckInterval{3600};

// Picks the random spread added to each scheduled check, at most `limit`.
using JitterSource = std::function<std::chrono::nanoseconds(std::chrono::nanoseconds limit)>;
JitterSource randomJitter();

// Runs scheduled checks on the loop's timers: the next one is due one interval after the last
// check (whenever that was, in this run or an earlier one) plus a small random spread, so that
// many installs do not call the feed host in the same second. Loop thread only.
class CheckScheduler {
 public:
  CheckScheduler(foundation::EventLoop& loop, std::function<void()> onDue, JitterSource jitter);
  ~CheckScheduler();
  CheckScheduler(const CheckScheduler&) = delete;
  CheckScheduler& operator=(const CheckScheduler&) = delete;

  void setInterval(std::chrono::seconds interval);
  // Moves the next check to one interval after `lastCheck`.
  void checkFinished(foundation::WallTime lastCheck);
  void setLastCheck(std::optional<foundation::WallTime> lastCheck);

  std::optional<foundation::SteadyTime> nextCheck() const { return _nextCheck; }

  // At most this share of the interval, and never more than a few minutes.
  static std::chrono::nanoseconds spreadLimit(std::chrono::seconds interval);
  // How long after `now` the next check is due, before the spread is added: one interval after
  // the last check, at once when there was none or it is an interval or more back.
  static std::chrono::nanoseconds waitUntilDue(std::chrono::seconds interval,
                                               std::optional<foundation::WallTime> lastCheck,
                                               foundation::WallTime now);

 private:
  void arm();
  void disarm();

  foundation::EventLoop& _loop;
  std::function<void()> _onDue;
  JitterSource _jitter;
  std::optional<std::chrono::seconds> _interval;
  std::optional<foundation::WallTime> _lastCheck;
  std::optional<foundation::TimerId> _timer;
  std::optional<foundation::SteadyTime> _nextCheck;
};

}  // namespace updater
