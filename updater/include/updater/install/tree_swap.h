#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace updater::install {

// The folders around an installed tree: the tree itself, the previous tree kept until the new one
// has started, and the lock that keeps two installs apart. All are siblings, so renames between
// them stay on one file system and are atomic.
struct TreePaths {
  std::filesystem::path installed;

  std::filesystem::path previous() const { return sibling(".previous"); }
  std::filesystem::path lockFile() const { return sibling(".update-lock"); }
  std::filesystem::path healthMarker() const { return sibling(".started"); }
  std::filesystem::path sibling(const std::string& suffix) const {
    return installed.parent_path() / (installed.filename().string() + suffix);
  }
};

// Makes a fresh, empty folder beside the installed tree for a new tree to be unpacked into.
[[nodiscard]] std::optional<std::string> makeStagingTree(const TreePaths& paths,
                                                         std::filesystem::path& made);

// An entry at the top of the installed tree that `newTree` does not have, if any. Swapping
// replaces the whole folder, so a folder that holds more than the program (unpacked into
// /usr/local, a home folder or ~/.local) must not be swapped: the rest would be lost with it.
[[nodiscard]] std::optional<std::filesystem::path> entryNotInRelease(
    const TreePaths& paths, const std::filesystem::path& newTree);

// Puts `newTree` in place of the installed tree with one atomic exchange, so that at every
// instant the installed path holds a whole tree, then keeps the old tree as previous(). The new
// tree's folder first takes the old one's permissions and owner.
[[nodiscard]] std::optional<std::string> swapIn(const TreePaths& paths,
                                                const std::filesystem::path& newTree);
// Brings the previous tree back in one atomic exchange and removes the tree that failed.
[[nodiscard]] std::optional<std::string> rollBack(const TreePaths& paths);
// The new tree has started: the previous one goes.
void commit(const TreePaths& paths);
// Removes what an interrupted install left beside the tree (staging folders, a stale previous
// tree). Call only while holding the install lock and running from the installed tree.
void removeLeftovers(const TreePaths& paths);

}  // namespace updater::install
