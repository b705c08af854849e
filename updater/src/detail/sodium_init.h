#pragma once

#include <sodium.h>

#include <stdexcept>

namespace updater::detail {

// libsodium must be initialised once before use; it is thread-safe and cheap after the first call.
inline void ensureSodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium could not be initialised");
}

}  // namespace updater::detail
