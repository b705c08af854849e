#include "install/fault_points.h"

#include <windows.h>

#include <cstdlib>

namespace updater::install {

// Ended at once, as a power cut would stop it. Stopping until continued is POSIX's alone.
void faultPoint(std::string_view name) {
  const char* wanted = std::getenv("UPDATER_INSTALL_FAULT");
  if (wanted != nullptr && name == wanted) TerminateProcess(GetCurrentProcess(), 137);
}

}  // namespace updater::install
