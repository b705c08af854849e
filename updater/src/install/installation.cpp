#include "updater/install/installation.h"

#include <string>

#include "foundation/executable_path.h"

namespace updater::install {

Installation runningInstallation() {
  const std::filesystem::path executable = foundation::executablePath();
  Installation found;
  found.executable = executable;
  const std::filesystem::path folder = executable.parent_path();
  found.tree = folder.filename() == "bin" ? folder.parent_path() : folder;
  // Beside the program, with the same extension (".exe" on Windows).
  const auto besideTheProgram = [&](std::string_view name) {
    std::filesystem::path program(name);
    program += executable.extension();
    return folder / program;
  };
  found.helper = besideTheProgram("updater_install_helper");
  found.checkHelper = besideTheProgram("updater_check_helper");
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
