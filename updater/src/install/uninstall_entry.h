#pragma once

// The entry through which the system lists an installed program and removes it (on Windows, the
// one the installer wrote under the user's uninstall key: Settings shows its version and size).

#include <filesystem>
#include <string>

namespace updater::install {

// After `tree` was replaced by `version`, the entry of the program installed there, when there is
// one, shows that version and the tree's new size. Nothing happens when no entry names the tree
// (a copy unpacked by hand) or on systems without such entries; a failure changes nothing else,
// the install itself having succeeded.
void recordInstalledVersion(const std::filesystem::path& tree, const std::string& version);

}  // namespace updater::install
