#include "install/fault_points.h"

#include <csignal>
#include <cstdlib>

namespace updater::install {

void faultPoint(std::string_view name) {
  const char* wanted = std::getenv("UPDATER_INSTALL_FAULT");
  if (wanted != nullptr && name == wanted) ::raise(SIGKILL);
  const char* pause = std::getenv("UPDATER_INSTALL_STOP");
  if (pause != nullptr && name == pause) ::raise(SIGSTOP);
}

}  // namespace updater::install
