/*
 * Windows has no signal masks, so a plain std::thread serves.
 */
#include "thread_start.h"

#include <utility>

namespace foundation {

std::thread startThreadWithoutSignals(std::function<void()> body) {
  return std::thread(std::move(body));
}

}  // namespace foundation
