#include "updater/install/installation.h"

namespace updater::install {

Installation runningInstallation() {
  std::error_code error;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  Installation found;
  found.executable = executable;
  const std::filesystem::path folder = executable.parent_path();
  found.tree = folder.filename() == "bin" ? folder.parent_path() : folder;
  found.helper = folder / "updater_install_helper";
  return found;
}

}  // namespace updater::install
