/*
 * Stands in where deltas cannot be applied: deltasSupported says so, and both the rebuild and the
 * check command refuse without looking at their arguments.
 */
#include <cstdio>

#include "install_helper/delta_install.h"

namespace updater::install {

bool deltasSupported() {
  return false;
}

Expected<foundation::FileDescriptor, std::string> rebuildFromDelta(int, const DeltaTarget&,
                                                                   const std::filesystem::path&) {
  return std::string("this build of the install helper applies no deltas");
}

int checkDeltaCommand(const std::vector<std::string>&) {
  std::fputs("updater_install_helper: this build applies no deltas\n", stderr);
  return 1;
}

}  // namespace updater::install
