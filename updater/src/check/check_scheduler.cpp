#include "updater/check_scheduler.h"

#include <algorithm>
#include <random>

namespace updater {

JitterSource randomJitter() {
  return
      [engine = std::mt19937_64(std::random_device{}())](std::chrono::nanoseconds limit) mutable {
        if (limit.count() <= 0) return std::chrono::nanoseconds(0);
        std::uniform_int_distribution<std::chrono::nanoseconds::rep> spread(0, limit.count());
        return std::chrono::nanoseconds(spread(engine));
      };
}

CheckScheduler::CheckScheduler(foundation::EventLoop& loop, std::function<void()> onDue,
                               JitterSource jitter)
    : _loop(loop), _onDue(std::move(onDue)), _jitter(std::move(jitter)) {}

CheckScheduler::~CheckScheduler() {
  disarm();
}

std::chrono::nanoseconds CheckScheduler::spreadLimit(std::chrono::seconds interval) {
  return std::min<std::chrono::nanoseconds>(interval / 60, std::chrono::minutes(5));
}

void CheckScheduler::setInterval(std::chrono::seconds interval) {
  _interval = interval;
  arm();
}

void CheckScheduler::checkFinished(foundation::WallTime lastCheck) {
  _lastCheck = lastCheck;
  arm();
}

void CheckScheduler::setLastCheck(std::optional<foundation::WallTime> lastCheck) {
  _lastCheck = lastCheck;
  arm();
}

std::chrono::nanoseconds CheckScheduler::waitUntilDue(std::chrono::seconds interval,
                                                      std::optional<foundation::WallTime> lastCheck,
                                                      foundation::WallTime now) {
  if (!lastCheck) return std::chrono::nanoseconds(0);
  // The clock was set back: count from now instead.
  if (*lastCheck > now) return interval;
  // Not due yet. Worked out from now rather than from the due time, which could lie past the end
  // of wall time; the last check is less than an interval back, so nothing overflows.
  if (*lastCheck > now - interval) return interval - (now - *lastCheck);
  return std::chrono::nanoseconds(0);
}

void CheckScheduler::arm() {
  disarm();
  if (!_interval) return;
  // Wall time is what survives a restart; the loop's timers run on steady time, so the wait
  // is worked out in wall time and then started from the steady clock's now.
  const std::chrono::nanoseconds wait =
      waitUntilDue(*_interval, _lastCheck, _loop.clock().wallNow()) +
      _jitter(spreadLimit(*_interval));
  _nextCheck = _loop.now() + wait;
  _timer = _loop.startTimer(*_nextCheck, [this] {
    _timer.reset();
    _nextCheck.reset();
    _onDue();
  });
}

void CheckScheduler::disarm() {
  if (_timer) _loop.cancelTimer(*_timer);
  _timer.reset();
  _nextCheck.reset();
}

}  // namespace updater
