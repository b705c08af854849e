/*
 * Decides from names alone, without touching the disk, whether an archive's entries may be
 * unpacked. An entry's path is split and checked as text; add() then walks the tree of entries
 * accepted so far, refuses what clashes with it and inserts the new name. Symbolic links are
 * followed only inside this tree in memory, once when added and again by checkLinks(), which has
 * to run after the last add() because later entries can change where an earlier link leads. The
 * checks return a reason to refuse, or nullopt when they have none.
 */
#include "updater/install/archive_entry.h"

#include <algorithm>
#include <array>
#include <functional>
#include <map>

#include "updater/platform.h"

namespace updater::install {
struct ArchiveTreeNode {
  // The default serves the top folder and parents that no entry has named yet: "a/b" on its own
  // makes "a" a folder.
  EntryKind kind = EntryKind::folder;  // folder, file or symbolicLink
  std::string target;                  // of a symbolic link
  std::map<std::string, std::unique_ptr<ArchiveTreeNode>, std::less<>> children;
  // The children's names in upper case, with the name as the archive gives it (Windows rules).
  std::map<std::string, std::string, std::less<>> upperCaseNames;

  ArchiveTreeNode* child(std::string_view name) const {
    const auto found = children.find(name);
    return found == children.end() ? nullptr : found->second.get();
  }
};

namespace {

using TreeNode = ArchiveTreeNode;

// As many links as the kernel follows in one path; a longer chain is a loop or a trap.
constexpr int kMaxLinksFollowed = 40;

// Text that systems read differently: a name here, a folder or an absolute place elsewhere.
std::optional<std::string> textProblem(std::string_view path) {
  // Tested first, because front() below needs a character.
  if (path.empty()) return "an empty name";
  if (path.front() == '/' || path.front() == '\\') return "absolute path";
  if (path.find('\\') != std::string_view::npos) return "backslash in path";
  // Applies under both sets of name rules, so "a:b" is refused for POSIX too.
  if (path.size() >= 2 && path[1] == ':') return "drive letter in path";
  return std::nullopt;
}

// Empty parts are visited too, so callers must skip them: "a//b/" gives "a", "", "b" and "". The
// `<=` in the loop is what yields the part after a final slash.
void forEachComponent(std::string_view path, const std::function<void(std::string_view)>& visit) {
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    visit(path.substr(start, end - start));
    start = end + 1;
  }
}

std::string joined(const TreePath& parts, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += (i > 0 ? "/" : "") + parts[i];
  return text;
}

// Where a walk through the tree stands: the folders from the top down. A name the tree does not
// hold is taken as a folder (null here), which is what it would have to be for the path to go on.
using Walk = std::vector<const TreeNode*>;

// `inside` also covers a target that the tree does not hold, so a dangling link is accepted as
// long as it stays below the top folder.
enum class WalkEnd { inside, outside, loop };

// Follows `target` from where the walk stands, and every symbolic link on the way, as the kernel
// would.
WalkEnd follow(Walk& walk, std::string_view target, int& linksLeft) {
  // The visit cannot be stopped early, so once `end` has changed the remaining parts are passed
  // over.
  WalkEnd end = WalkEnd::inside;
  forEachComponent(target, [&](std::string_view part) {
    if (end != WalkEnd::inside || part.empty() || part == ".") return;
    if (part == "..") {
      // Only the top folder is left, and it is never popped, which keeps walk.back() valid. For a
      // link in "a" to "../../x" the walk is {top, a}: the first ".." pops "a", the second ends
      // outside.
      if (walk.size() == 1) {
        end = WalkEnd::outside;
      } else {
        walk.pop_back();
      }
      return;
    }
    const TreeNode* next = walk.back() ? walk.back()->child(part) : nullptr;
    if (next && next->kind == EntryKind::symbolicLink) {
      // The link's own name is not pushed, so its target is followed from the folder that holds
      // it. The count is shared by all nested calls: with 40 to start with, the 41st link brings
      // it to -1 and ends the walk as a loop.
      end = --linksLeft < 0 ? WalkEnd::loop : follow(walk, next->target, linksLeft);
      return;
    }
    // A file is pushed as null, like an unknown name, so the depth stays right and a later ".."
    // has something to pop.
    walk.push_back(next && next->kind == EntryKind::folder ? next : nullptr);
  });
  return end;
}

// Changes ASCII letters only, whatever the locale; the bytes of other UTF-8 characters stay as
// they are.
std::string upperCase(std::string_view name) {
  std::string upper(name);
  std::ranges::transform(upper, upper.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  return upper;
}

// "con .txt" is cut to "CON " at the dot and then to "CON", so it counts as a device name.
bool isReservedDeviceName(std::string_view name) {
  // Windows reads a device name before the first dot, less trailing spaces.
  std::string base = upperCase(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  static constexpr std::array<std::string_view, 6> kPlain{"CON", "PRN",    "AUX",
                                                          "NUL", "CONIN$", "CONOUT$"};
  if (std::ranges::find(kPlain, base) != kPlain.end()) return true;
  // COM0-9 and LPT0-9, and with the superscript digits ¹ ² ³ that Windows also takes.
  if (!base.starts_with("COM") && !base.starts_with("LPT")) return false;
  // "COM" alone leaves nothing here and "COM10" leaves two digits, so neither is reserved.
  const std::string_view digit = std::string_view(base).substr(3);
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xc2\xb9" ||
         digit == "\xc2\xb2" || digit == "\xc2\xb3";
}

// A short (8.3) name such as PROGRA~1: a tilde followed by digits up to the end or the dot.
bool looksLikeShortName(std::string_view name) {
  // "PROGRA~1.EXE" is cut to "PROGRA~1", whose tail "1" is all digits, so it matches; "notes~" and
  // "a~b" do not.
  const std::string_view base = name.substr(0, name.find('.'));
  const std::size_t tilde = base.rfind('~');
  if (tilde == std::string_view::npos || tilde + 1 == base.size()) return false;
  return std::ranges::all_of(base.substr(tilde + 1), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

NameRules nameRulesFor(std::string_view os) {
  return os == "windows" ? NameRules::windows : NameRules::posix;
}

NameRules hostNameRules() {
  return nameRulesFor(currentPlatform().os);
}

// Takes a single component, not a path, and it must not be empty because back() is read below;
// splitEntryPath() drops empty components.
std::optional<std::string> windowsNameProblem(std::string_view name) {
  for (const char c : name) {
    // Without the cast, bytes of UTF-8 characters could be negative as plain char and pass for
    // control characters.
    if (static_cast<unsigned char>(c) < 0x20) return "a control character in a name";
    if (c == ':') return "a colon in a name (an alternate data stream on Windows)";
    if (std::string_view("<>\"|?*").find(c) != std::string_view::npos) {
      return std::string("the character ") + c + " in a name, which Windows does not allow";
    }
  }
  if (isReservedDeviceName(name)) {
    return "'" + std::string(name) + "' is a device name on Windows";
  }
  if (name.back() == '.' || name.back() == ' ') {
    return "'" + std::string(name) + "' ends in a dot or a space, which Windows drops";
  }
  if (looksLikeShortName(name)) {
    return "'" + std::string(name) + "' has the form of a Windows short name";
  }
  return std::nullopt;
}

// Appends to `parts` without clearing it, so callers hand in an empty one: "./a//b/" adds "a" and
// "b". Any ".." is refused, even in "a/../b", which would stay inside; `parts` is filled by then
// and must not be used.
std::optional<std::string> splitEntryPath(std::string_view path, TreePath& parts) {
  if (auto problem = textProblem(path)) return problem;
  bool climbs = false;
  forEachComponent(path, [&](std::string_view part) {
    if (part == "..") climbs = true;
    if (!part.empty() && part != ".") parts.emplace_back(part);
  });
  if (climbs) return "path leads out of the folder with '..'";
  return std::nullopt;
}

ArchiveTree::ArchiveTree(NameRules rules) : _rules(rules), _root(std::make_unique<TreeNode>()) {}
// Defaulted here, where ArchiveTreeNode is a complete type, as destroying a unique_ptr to it
// requires.
ArchiveTree::~ArchiveTree() = default;
ArchiveTree::ArchiveTree(ArchiveTree&&) noexcept = default;
ArchiveTree& ArchiveTree::operator=(ArchiveTree&&) noexcept = default;

// On success `parts` holds the entry's components, or nothing for the top folder. Entries must
// come in archive order, since the result depends on what is already there. A refusal can leave
// parents made on the way in the tree, so the tree should not be used further after one.
std::optional<std::string> ArchiveTree::add(const ArchiveEntry& entry, TreePath& parts) {
  parts.clear();
  if (auto refused = splitEntryPath(entry.path, parts)) return refused;
  if (parts.empty()) {
    if (entry.kind == EntryKind::folder) return std::nullopt;  // the archive's "./"
    return "only a folder may stand for the top folder itself";
  }
  if (entry.kind == EntryKind::other) return "device files, pipes and sockets are not allowed";
  if (_rules == NameRules::windows) {
    for (const std::string& part : parts) {
      if (auto problem = windowsNameProblem(part)) return problem;
    }
    if (entry.kind == EntryKind::symbolicLink || entry.kind == EntryKind::hardLink) {
      return "links are not allowed in a release for Windows";
    }
  }

  TreeNode* parent = _root.get();
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // Comes before the lookup by exact name, which would miss "lib" when asked for "Lib" and
    // create a second folder.
    if (auto clash = caseClash(*parent, parts[i])) return clash;
    TreeNode* next = parent->child(parts[i]);
    if (next == nullptr) {
      next = (parent->children[parts[i]] = std::make_unique<TreeNode>()).get();
      parent->upperCaseNames[upperCase(parts[i])] = parts[i];
    } else if (next->kind == EntryKind::symbolicLink) {
      // Unpacking below a link would write wherever the link points.
      return "path passes through the link " + joined(parts, i + 1) + " (links are not followed)";
    } else if (next->kind == EntryKind::file) {
      return "path passes through the file " + joined(parts, i + 1);
    }
    parent = next;
  }
  if (auto clash = caseClash(*parent, parts.back())) return clash;
  if (const TreeNode* existing = parent->child(parts.back())) {
    // A folder may be listed again, or after a path that implied it. Nothing else may reuse a
    // name, so no entry can replace a file or link that was already checked.
    if (existing->kind == EntryKind::folder && entry.kind == EntryKind::folder) return std::nullopt;
    return std::string("the archive holds this name twice");
  }

  // Attached to the parent only at the end, so a refused link leaves no node of its own.
  auto node = std::make_unique<TreeNode>();
  switch (entry.kind) {
    case EntryKind::folder:
      break;
    case EntryKind::file:
      node->kind = EntryKind::file;
      break;
    case EntryKind::symbolicLink: {
      if (auto problem = textProblem(entry.linkTarget)) {
        return "link to '" + entry.linkTarget + "': " + *problem;
      }
      Link link{parts, entry.linkTarget};
      // The link is not in the tree yet, so "a" pointing to "a" passes here; checkLinks() finds
      // that loop.
      if (auto refused = checkLink(link)) return refused;
      node->kind = EntryKind::symbolicLink;
      node->target = entry.linkTarget;
      _links.push_back(std::move(link));
      break;
    }
    case EntryKind::hardLink: {
      TreePath targetParts;
      if (auto refused = splitEntryPath(entry.linkTarget, targetParts)) {
        return "hard link to '" + entry.linkTarget + "': " + *refused;
      }
      // Resolved without following anything, as linkat() does.
      const TreeNode* target = _root.get();
      // Starts at the top folder, not at the entry's own folder as a symbolic link does. Once
      // `target` is null it stays null, so a path through a file or a link ends as not found.
      for (const std::string& part : targetParts) {
        target = target && target->kind == EntryKind::folder ? target->child(part) : nullptr;
      }
      if (target == nullptr) {
        return "hard link to '" + entry.linkTarget + "', which is not a file before it";
      }
      if (target->kind == EntryKind::symbolicLink) {
        return "hard link to the symbolic link '" + entry.linkTarget + "'";
      }
      if (target->kind != EntryKind::file)
        return "hard link to the folder '" + entry.linkTarget + "'";
      // Kept as a file, so a later hard link may name this one in turn.
      node->kind = EntryKind::file;
      break;
    }
    case EntryKind::other:
      break;
  }
  // Both maps must gain the name together, or caseClash() would miss it.
  parent->children[parts.back()] = std::move(node);
  parent->upperCaseNames[upperCase(parts.back())] = parts.back();
  return std::nullopt;
}

std::optional<std::string> ArchiveTree::caseClash(const ArchiveTreeNode& folder,
                                                  const std::string& name) const {
  if (_rules != NameRules::windows) return std::nullopt;
  const auto found = folder.upperCaseNames.find(upperCase(name));
  // The same spelling is no clash here; add() deals with repeated names. With "Readme" in the
  // folder, "README" finds it under the same key but is spelled differently, so it is refused.
  if (found == folder.upperCaseNames.end() || found->second == name) return std::nullopt;
  return "'" + name + "' and '" + found->second + "' are one name on Windows";
}

std::optional<std::string> ArchiveTree::checkLink(const Link& link) const {
  // A target is relative to the folder that holds the link, so the link's last component is left
  // out of the walk.
  Walk walk{_root.get()};
  for (std::size_t i = 0; i + 1 < link.at.size(); ++i) {
    walk.push_back(walk.back() ? walk.back()->child(link.at[i]) : nullptr);
  }
  int linksLeft = kMaxLinksFollowed;
  switch (follow(walk, link.target, linksLeft)) {
    case WalkEnd::inside:
      return std::nullopt;
    case WalkEnd::outside:
      return "link leads out of the folder (to " + link.target + ")";
    case WalkEnd::loop:
      return "link goes round a loop of links (to " + link.target + ")";
  }
  return std::nullopt;
}

// Repeats the check on the whole tree. A link "l" to "d/../x" passes while "d" is unknown; if "d"
// then arrives as a link to ".", the walk stays at the top folder and ".." leads outside.
std::optional<std::string> ArchiveTree::checkLinks() const {
  for (const Link& link : _links) {
    if (auto refused = checkLink(link))
      return "entry '" + joined(link.at, link.at.size()) + "': " + *refused;
  }
  return std::nullopt;
}

// Pairs each name with whether it is a folder, sorted by name, including folders that only a
// longer path implied.
std::vector<std::pair<std::string, bool>> ArchiveTree::topLevel() const {
  std::vector<std::pair<std::string, bool>> names;
  for (const auto& [name, node] : _root->children) {
    names.emplace_back(name, node->kind == EntryKind::folder);
  }
  return names;
}

}  // namespace updater::install
