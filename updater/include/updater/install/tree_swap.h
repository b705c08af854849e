#pragma once

// The atomic swap of an installed tree for a new one, with the old one kept until the new one has
// started, and its rollback. The install helper runs it; start with `TreePaths` of the tree.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace updater::install {

// The folders around an installed tree: the tree itself, the previous tree kept until the new one
// has started, and the lock that keeps two installs apart. All are siblings, so renames between
// them stay on one file system and are atomic.
struct TreePaths {
  std::filesystem::path installed;

  std::filesystem::path previous() const { return sibling(".previous"); }
  std::filesystem::path lockFile() const { return sibling(".update-lock"); }
  std::filesystem::path healthMarker() const { return sibling(".started"); }
  // Where new trees are unpacked: this followed by six random characters.
  std::filesystem::path stagingPrefix() const { return sibling(".new-"); }
  // The tree's own name (as the system has it, whatever its letters) followed by `suffix`.
  std::filesystem::path sibling(std::string_view suffix) const {
    std::filesystem::path name = installed.filename();
    name += std::filesystem::path(suffix);
    return installed.parent_path() / name;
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

// Puts `newTree` in place of the installed tree and keeps the old tree as previous(). On Linux in
// one atomic exchange, so that at every instant the installed path holds a whole tree; the new
// tree's folder first takes the old one's permissions and owner. On Windows, where a folder cannot
// replace a folder that has anything in it, in two renames, each atomic: the installed tree to
// previous(), then the new tree to the installed path (the first undone when the second fails);
// until the install is committed or rolled back, the user's next logon runs the recovery below,
// in case the power fails between the two.
[[nodiscard]] std::optional<std::string> swapIn(const TreePaths& paths,
                                                const std::filesystem::path& newTree);
// Brings the previous tree back in one atomic exchange and removes the tree that failed.
[[nodiscard]] std::optional<std::string> rollBack(const TreePaths& paths);
// The new tree has started: the previous one goes.
void commit(const TreePaths& paths);
// Removes what an interrupted install left beside the tree (staging folders, a stale previous
// tree), after recoverInterruptedSwap. Call only while holding the install lock, from a program
// that does not run from the previous tree.
void removeLeftovers(const TreePaths& paths);

// Puts the previous tree back when a swap was cut off between its two renames (Windows): the
// installed path is missing and previous() is whole. Nothing to do otherwise.
[[nodiscard]] std::optional<std::string> recoverInterruptedSwap(const TreePaths& paths);

}  // namespace updater::install
