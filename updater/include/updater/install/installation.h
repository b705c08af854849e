#pragma once

#include <filesystem>

namespace updater::install {

// Where the running program is installed: the tree an update replaces, the program to start
// again, and the install helper that ships beside it.
struct Installation {
  std::filesystem::path tree;        // the folder holding bin/ (or the program's own folder)
  std::filesystem::path executable;  // the running program
  std::filesystem::path helper;      // updater_install_helper beside the program
};

// Found from the running executable: a program in a folder named "bin" is installed in that
// folder's parent, any other in its own folder.
Installation runningInstallation();

}  // namespace updater::install
