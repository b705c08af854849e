#include "install/fault_points.h"

#include <windows.h>

#include <cstdlib>

namespace updater::install {

// As a power cut would stop it.
void endAtOnce() {
  TerminateProcess(GetCurrentProcess(), 137);
  std::_Exit(137);  // not reached
}

// Stopping until continued is POSIX's alone.
void stopUntilContinued() {}

}  // namespace updater::install
