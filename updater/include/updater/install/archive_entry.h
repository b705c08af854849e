#pragma once

// The rules on what a release archive may hold, in one place: the installer applies them before
// it writes an entry, and the publisher's check applies the same ones, so that no release is
// published that clients refuse, nor refused that they accept. Start with
// `nameRulesFor(os)` and the checks of one `ArchiveEntry`.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace updater::install {
struct ArchiveTreeNode;

enum class EntryKind { folder, file, symbolicLink, hardLink, other };

// Which system's names an archive must keep to: the client's that installs it, which the
// publisher takes from the platform the feed lists the download for. Windows refuses more (see
// windowsNameProblem); on other systems those names are ordinary ones.
enum class NameRules { posix, windows };
NameRules nameRulesFor(std::string_view os);  // "windows" or any other feed os name
NameRules hostNameRules();                    // this build's own

// Why Windows cannot hold `name` (one path component) as itself, if it cannot: a reserved device
// name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$, in any case, also with an extension
// or trailing spaces: "nul.txt", "Com1 .log"), a trailing dot or space (dropped by Windows, so
// two names would be one), a character Windows does not allow (< > : " | ? * and control
// characters; a colon names an alternate data stream), or a short-name alias ("PROGRA~1"), which
// can stand for another entry's long name.
std::optional<std::string> windowsNameProblem(std::string_view name);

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
  explicit ArchiveTree(NameRules rules = hostNameRules());
  ~ArchiveTree();
  ArchiveTree(ArchiveTree&&) noexcept;
  ArchiveTree& operator=(ArchiveTree&&) noexcept;

  // Checks the entry against the tree so far and adds it, or says why it is refused: a path that
  // passes through a link or a file, an entry that is there already (a folder may repeat), a
  // symbolic link that leads out, a hard link to anything but a file already in the tree (so never
  // to a symbolic link, which would carry its relative target to another folder), a device file,
  // pipe or socket. For Windows also: a name windowsNameProblem refuses, any link (a Windows
  // client makes none), and a name that differs from one already there only in letter case (one
  // name to Windows). On success `parts` holds the entry's path.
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
  // A name that differs from one in `folder` only in letter case, under Windows rules.
  std::optional<std::string> caseClash(const ArchiveTreeNode& folder,
                                       const std::string& name) const;

  NameRules _rules;
  std::unique_ptr<ArchiveTreeNode> _root;
  std::vector<Link> _links;
};

}  // namespace updater::install
