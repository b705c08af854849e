/*
 * Converts whole-second system times to `WallTime`, with nullopt for those outside its range, and
 * hands out one process-wide system clock.
 */
#include "foundation/clock.h"

namespace foundation {

std::optional<WallTime> wallTimeFrom(std::chrono::sys_seconds time) {
  using std::chrono::ceil;
  using std::chrono::floor;
  using std::chrono::seconds;
  // Both bounds round inwards, so the cast below cannot overflow.
  if (time < ceil<seconds>(WallTime::min()) || time > floor<seconds>(WallTime::max())) {
    return std::nullopt;
  }
  return std::chrono::time_point_cast<WallTime::duration>(time);
}

SystemClock& SystemClock::instance() {
  static SystemClock clock;
  return clock;
}

}  // namespace foundation
