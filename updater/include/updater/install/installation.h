#pragma once

// Where the running program is installed, and the helpers that ship beside it. Start with
// `runningInstallation()`.

#include <filesystem>
#include <string_view>

namespace updater::install {

// Where the running program is installed: the tree an update replaces, the program to start
// again, and the helpers that ship beside it.
struct Installation {
  std::filesystem::path tree;         // the folder holding bin/ (or the program's own folder)
  std::filesystem::path executable;   // the running program
  std::filesystem::path helper;       // updater_install_helper beside the program
  std::filesystem::path checkHelper;  // updater_check_helper beside the program
};

// Found from the running executable: a program in a folder named "bin" is installed in that
// folder's parent, any other in its own folder.
Installation runningInstallation();

// Run by the program as it starts. When this copy can update itself (the install helper is beside
// it) and no install is running (the install lock is free), removes what an interrupted install
// left beside the tree: a staging folder, a previous tree, a health marker. So a helper killed
// mid-install leaves nothing behind past the program's next start but the lock file.
void tidyAfterInterruptedInstall(const Installation& installation);

// A copy installed by a package manager carries a marker file in its tree, at this path relative
// to it (the .deb installs /usr/share/updater/<application id>.package-managed). Such a copy is
// told of updates but never downloads or installs them: the package manager does.
std::filesystem::path packageManagerMarker(std::string_view applicationId);
bool managedByPackageManager(const std::filesystem::path& tree, std::string_view applicationId);

}  // namespace updater::install
