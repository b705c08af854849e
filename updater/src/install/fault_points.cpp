#include "install/fault_points.h"

#include <signal.h>

#include <cstdlib>

namespace updater::install {

void faultPoint(std::string_view name) {
  const char* wanted = std::getenv("UPDATER_INSTALL_FAULT");
  if (wanted != nullptr && name == wanted) ::raise(SIGKILL);
}

}  // namespace updater::install
