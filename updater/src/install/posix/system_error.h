#pragma once

#include <cerrno>
#include <cstring>
#include <string>

namespace updater::install {

// `what` followed by the reason errno gives.
inline std::string systemError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

}  // namespace updater::install
