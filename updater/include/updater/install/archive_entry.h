#pragma once

// The rules on what a release archive may hold, in one place: the installer applies them before
// it writes an entry, and the publisher's check applies the same ones, so that no release is
// published that clients refuse, nor refused that they accept.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater::install {
struct ArchiveTreeNode;

enum class EntryKind { folder, file, symbolicLink, hardLink, other };

// One entry of an archive as the rules see it. Names are UTF-8 whatever the locale.
struct ArchiveEntry {
  std::string path;
  EntryKind kind = EntryKind::other;
  std::string linkTarget;             // for symbolic and hard links
  std::optional<std::uint64_t> size;  // declared data size of a file, when the archive has one
  std::uint32_t permissions = 0644;   // of a file: the archive's mode bits
};

// A path inside the tree, one name per component; empty for the tree's own top folder.
using TreePath = std::vector<std::string>;

// Splits an entry's path (or a hard link's target) into components, or says why it may not be
// used: empty, absolute, a backslash or a drive letter (which clients on other systems read as
// folders or absolute places), or a ".." component. "." and empty components are dropped.
[[nodiscard]] std::optional<std::string> splitEntryPath(std::string_view path, TreePath& parts);

// The tree an archive builds, entry by entry, kept in memory. Links are resolved against it
// (never by their text alone), following every symbolic link met on the way, so a chain of links
// that each look harmless cannot lead out.
class ArchiveTree {
 public:
  ArchiveTree();
  ~ArchiveTree();
  ArchiveTree(ArchiveTree&&) noexcept;
  ArchiveTree& operator=(ArchiveTree&&) noexcept;

  // Checks the entry against the tree so far and adds it, or says why it is refused: a path that
  // passes through a link or a file, an entry that is there already (a folder may repeat), a
  // symbolic link that leads out, a hard link to anything but a file already in the tree (so never
  // to a symbolic link, which would carry its relative target to another folder), a device file,
  // pipe or socket. On success `parts` holds the entry's path.
  [[nodiscard]] std::optional<std::string> add(const ArchiveEntry& entry, TreePath& parts);

  // Checks every symbolic link again against the whole tree: an entry that comes after a link can
  // change where the link leads (a name it passes through becomes a link itself).
  [[nodiscard]] std::optional<std::string> checkLinks() const;

  // The names at the tree's top, and whether each is a folder.
  std::vector<std::pair<std::string, bool>> topLevel() const;

 private:
  struct Link {
    TreePath at;
    std::string target;
  };
  std::optional<std::string> checkLink(const Link& link) const;

  std::unique_ptr<ArchiveTreeNode> _root;
  std::vector<Link> _links;
};

}  // namespace updater::install
