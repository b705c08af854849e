#include "foundation/clock.h"

namespace foundation {

SystemClock& SystemClock::instance() {
  static SystemClock clock;
  return clock;
}

}  // namespace foundation
