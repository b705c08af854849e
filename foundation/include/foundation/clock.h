#pragma once

// The clocks the libraries read: steady time for timers and wall time for what is stored or
// compared with dates from outside. Start with `Clock`, which tests replace to make time virtual.

#include <chrono>
#include <optional>

namespace foundation {

using SteadyTime = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

// Wall time counts nanoseconds in 64 bits, which holds the years from 1677 to 2262 only. Times that
// come from outside as seconds (files, dates in feeds) are converted through this check: a time
// outside that span gives nothing instead of a wrapped-around value.
[[nodiscard]] std::optional<WallTime> wallTimeFrom(std::chrono::sys_seconds time);

// The source of time for event loops and schedules. Two kinds of time: steady time for deadlines
// inside a run, wall time for what is persisted across runs.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual SteadyTime now() const = 0;
  virtual WallTime wallNow() const = 0;
};

class SystemClock final : public Clock {
 public:
  SteadyTime now() const override { return std::chrono::steady_clock::now(); }
  WallTime wallNow() const override { return std::chrono::system_clock::now(); }

  static SystemClock& instance();
};

// Time that moves only when told to, so that tests of delays and schedules run instantly and
// the same way every time. Steady and wall time advance together.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(WallTime wallStart = WallTime{std::chrono::hours(24 * 365 * 56)})
      : _wallStart(wallStart) {}

  SteadyTime now() const override { return _now; }
  WallTime wallNow() const override {
    return _wallStart + std::chrono::duration_cast<WallTime::duration>(_now.time_since_epoch());
  }
  void advanceTo(SteadyTime when) {
    if (when > _now) _now = when;
  }
  void advance(std::chrono::nanoseconds by) { _now += by; }

 private:
  SteadyTime _now{};
  WallTime _wallStart;
};

}  // namespace foundation
