// Where a delta's old files come from: an installed tree, or a whole archive read into memory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/file_descriptor.h"
#include "updater/install/archive_delta.h"

namespace updater::install {
namespace {

// Puts one slash between parts and none at the front: "bin" and "app" give "bin/app", and no parts
// give an empty string.
std::string joined(const TreePath& parts) {
  std::string path;
  for (const std::string& part : parts) path += (path.empty() ? "" : "/") + part;
  return path;
}

// Compares the size before allocating or reading, so a file of the wrong length is refused at
// once. The path serves error messages only; the descriptor decides what is read.
Expected<FileContent, std::string> readWhole(int fd, const std::string& path, std::uint64_t size) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return path + ": " + std::strerror(errno);
  if (!S_ISREG(status.st_mode)) return path + " is not a file";
  if (static_cast<std::uint64_t>(status.st_size) != size) {
    return path + " has " + std::to_string(status.st_size) + " bytes, not the " +
           std::to_string(size) + " of the file the delta was made from";
  }
  std::string content(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t got = 0;
  while (got < content.size()) {
    const ssize_t read = ::read(fd, content.data() + got, content.size() - got);
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return path + ": " + std::strerror(errno);
    // A file cut short after fstat would otherwise keep the loop running forever.
    if (read == 0) return path + " became shorter while it was read";
    got += static_cast<std::size_t>(read);
  }
  return FileContent{std::move(content)};
}

}  // namespace

// The returned function holds its own copy of the path, so it may outlive the argument. Each call
// opens the tree anew and walks down to the file.
OldFiles oldFilesOfTree(const std::filesystem::path& tree) {
  return [tree](const std::string& path, std::uint64_t size) -> Expected<FileContent, std::string> {
    TreePath parts;
    if (auto refused = splitEntryPath(path, parts)) return path + ": " + *refused;
    // The code below takes parts.back(), which needs at least one part.
    if (parts.empty()) return path + " names the tree itself";
    // The tree itself may be reached through a link; links are refused from the first component
    // below it.
    foundation::FileDescriptor folder(::open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return tree.string() + ": " + std::strerror(errno);
    // Opens every component but the last as a folder. O_NOFOLLOW covers just the final name of a
    // path, hence one openat per component: for "bin/app", "bin" is opened here and "app" below.
    for (std::size_t at = 0; at + 1 < parts.size(); ++at) {
      foundation::FileDescriptor next(::openat(folder.get(), parts[at].c_str(),
                                               O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!next) return "the installed " + path + ": " + std::strerror(errno);
      folder = std::move(next);
    }
    foundation::FileDescriptor file(
        ::openat(folder.get(), parts.back().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file) return "the installed " + path + ": " + std::strerror(errno);
    return readWhole(file.get(), "the installed " + path, size);
  };
}

// Keeps the entries in archive order and the contents of files in a map keyed by path. The first
// refusal ends the visit and discards what was gathered.
Expected<ArchiveContents, std::string> readArchiveContents(int fd, NameRules rules) {
  auto reader = ArchiveReader::open(fd);
  if (!reader) return reader.error();
  ArchiveTree tree(rules);
  ArchiveContents contents;
  auto refused =
      visitCheckedEntries(*reader, tree, [&](const ArchiveEntry& entry, const TreePath& parts) {
        if (parts.empty()) return std::optional<std::string>();  // the archive's "./"
        ArchiveEntry& kept = contents.entries.emplace_back(entry);
        // Rebuilt from the checked parts, so that entries, map keys and hard link targets share
        // one spelling for later lookups and comparisons.
        kept.path = joined(parts);
        if (entry.kind == EntryKind::hardLink) {
          TreePath target;
          // splitEntryPath returns a value only when it refuses; the target then stays as the
          // archive wrote it. Symbolic link targets are left as they are.
          if (!splitEntryPath(entry.linkTarget, target)) kept.linkTarget = joined(target);
        }
        if (entry.kind != EntryKind::file) return std::optional<std::string>();
        // Creates the map entry even for an empty file, which treeDifference relies on when it
        // looks contents up with at().
        std::string& content = contents.files[kept.path];
        auto failed = reader->readData([&](std::uint64_t offset, std::string_view bytes) {
          // Blocks carry offsets and may leave gaps, which resize fills with zeros: 4 bytes at 0
          // and 4 at 10 give 14 bytes, with zeros from 4 to 9.
          if (content.size() < offset + bytes.size()) content.resize(offset + bytes.size());
          content.replace(offset, bytes.size(), bytes);
          return std::optional<std::string>();
        });
        // Holes at the end read as zeros up to the declared size.
        if (entry.size && content.size() < *entry.size) content.resize(*entry.size);
        kept.size = content.size();
        return failed;
      });
  if (refused) return *refused;
  return contents;
}

// Holds a reference, so contents must outlive the returned function. Each call hands out a copy of
// the file, which the caller may move from or change.
OldFiles oldFilesOf(const ArchiveContents& contents) {
  return [&contents](const std::string& path,
                     std::uint64_t size) -> Expected<FileContent, std::string> {
    const auto file = contents.files.find(path);
    if (file == contents.files.end()) return "the old archive has no file " + path;
    if (file->second.size() != size) return "the old archive's " + path + " has another size";
    return FileContent{file->second};
  };
}

// Compares position by position and reports the first difference, so the same entries in another
// order count as different.
std::optional<std::string> treeDifference(const ArchiveContents& expected,
                                          const ArchiveContents& actual) {
  const std::size_t common = std::min(expected.entries.size(), actual.entries.size());
  for (std::size_t at = 0; at < common; ++at) {
    const ArchiveEntry& want = expected.entries[at];
    const ArchiveEntry& got = actual.entries[at];
    if (want.path != got.path) return "'" + got.path + "' stands where '" + want.path + "' should";
    const bool file = want.kind == EntryKind::file;
    const bool folder = want.kind == EntryKind::folder;
    // The permissions of links are left out, since the rebuilt tar does not carry them over.
    if (want.kind != got.kind || want.linkTarget != got.linkTarget ||
        ((file || folder) && want.permissions != got.permissions)) {
      return "'" + want.path + "' differs in kind, link or permissions";
    }
    if (file && expected.files.at(want.path) != actual.files.at(got.path)) {
      return "'" + want.path + "' differs in content";
    }
  }
  // Comes last so that a missing entry is named where possible. With a, b, c expected, a, c
  // reports 'c' in the place of 'b', while a, b gets through the loop and reports 2 entries
  // instead of 3.
  if (expected.entries.size() != actual.entries.size()) {
    return std::to_string(actual.entries.size()) + " entries where there should be " +
           std::to_string(expected.entries.size());
  }
  return std::nullopt;
}

}  // namespace updater::install
