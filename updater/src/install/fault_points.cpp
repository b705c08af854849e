/*
 * Compares a point's name with three environment variables and, on an exact match, throws, ends or
 * stops the process, tried in that order; unset variables match nothing.
 */
#include "install/fault_points.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace updater::install {
namespace {

bool names(const char* variable, std::string_view point) {
  const char* wanted = std::getenv(variable);
  return wanted != nullptr && point == wanted;
}

}  // namespace

void faultPoint(std::string_view name) {
  if (names("UPDATER_INSTALL_THROW", name)) {
    throw std::runtime_error("fault point " + std::string(name));
  }
  if (names("UPDATER_INSTALL_FAULT", name)) endAtOnce();
  if (names("UPDATER_INSTALL_STOP", name)) stopUntilContinued();
}

}  // namespace updater::install
