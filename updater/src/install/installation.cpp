#include "updater/install/installation.h"

#include <string>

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

std::filesystem::path packageManagerMarker(std::string_view applicationId) {
  return std::filesystem::path("share/updater") / (std::string(applicationId) + ".package-managed");
}

bool managedByPackageManager(const std::filesystem::path& tree, std::string_view applicationId) {
  std::error_code error;
  return std::filesystem::is_regular_file(tree / packageManagerMarker(applicationId), error);
}

}  // namespace updater::install
