/*
 * Always answers notNeeded and touches none of its arguments, so the caller goes on with the
 * install in the same process.
 */
#include "install_helper/helper_relocation.h"

namespace updater::install {

Expected<Relocation, std::string> continueOutsideTree(const std::filesystem::path&,
                                                      const std::filesystem::path&,
                                                      const std::vector<std::string>&,
                                                      const std::vector<std::intptr_t>&) {
  return Relocation::notNeeded;
}

}  // namespace updater::install
