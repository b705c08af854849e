/*
 * Kills or suspends the running process by raising a signal on itself.
 */
#include "install/fault_points.h"

#include <csignal>
#include <cstdlib>

namespace updater::install {

void endAtOnce() {
  ::raise(SIGKILL);
  std::_Exit(137);  // not reached
}

void stopUntilContinued() {
  ::raise(SIGSTOP);
}

}  // namespace updater::install
