/*
 * Compares the top level of the installed tree with a new one, and clears away what an earlier
 * install left beside it. An interrupted swap is recovered before anything is deleted.
 */
#include "updater/install/tree_swap.h"

namespace updater::install {

std::optional<std::filesystem::path> entryNotInRelease(const TreePaths& paths,
                                                       const std::filesystem::path& newTree) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(paths.installed, error)) {
    std::error_code missing;
    // symlink_status does not follow links, so a dangling link in the new tree still counts as
    // present.
    if (!std::filesystem::exists(
            std::filesystem::symlink_status(newTree / entry.path().filename(), missing))) {
      return entry.path();
    }
  }
  return std::nullopt;
}

// Call it with the install lock held: the prefix also matches the staging tree of an install still
// running.
void removeLeftovers(const TreePaths& paths) {
  std::error_code error;
  // A previous tree that is the only one left is put back, never removed.
  if (recoverInterruptedSwap(paths)) return;
  const auto stagingPrefix = paths.stagingPrefix().filename().native();
  for (const auto& entry :
       std::filesystem::directory_iterator(paths.installed.parent_path(), error)) {
    if (entry.path().filename().native().starts_with(stagingPrefix)) {
      std::error_code ignored;
      std::filesystem::remove_all(entry.path(), ignored);
    }
  }
  std::filesystem::remove_all(paths.previous(), error);
  std::filesystem::remove(paths.healthMarker(), error);
}

}  // namespace updater::install
