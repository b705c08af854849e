#include "updater/install/installation.h"

#include <string>

#include "foundation/executable_path.h"
#include "install/install_files.h"
#include "updater/install/install_lock.h"
#include "updater/install/tree_swap.h"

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

namespace {

bool anyLeftovers(const TreePaths& paths) {
  std::error_code error;
  if (std::filesystem::exists(std::filesystem::symlink_status(paths.previous(), error)) ||
      std::filesystem::exists(std::filesystem::symlink_status(paths.healthMarker(), error))) {
    return true;
  }
  const auto stagingPrefix = paths.stagingPrefix().filename().native();
  for (const auto& entry :
       std::filesystem::directory_iterator(paths.installed.parent_path(), error)) {
    if (entry.path().filename().native().starts_with(stagingPrefix)) return true;
  }
  return false;
}

}  // namespace

void tidyAfterInterruptedInstall(const Installation& installation) {
  // A copy run from where it was built cannot update itself, and has nothing to tidy.
  if (cannotRun(installation.helper)) return;
  const TreePaths paths{installation.tree};
  // Looked at first, so that a copy that was never interrupted does not make the lock file.
  if (!anyLeftovers(paths)) return;
  std::string busy;
  if (auto lock = InstallLock::tryAcquire(paths.lockFile(), busy)) removeLeftovers(paths);
}

std::filesystem::path packageManagerMarker(std::string_view applicationId) {
  return std::filesystem::path("share/updater") / (std::string(applicationId) + ".package-managed");
}

bool managedByPackageManager(const std::filesystem::path& tree, std::string_view applicationId) {
  std::error_code error;
  return std::filesystem::is_regular_file(tree / packageManagerMarker(applicationId), error);
}

}  // namespace updater::install
