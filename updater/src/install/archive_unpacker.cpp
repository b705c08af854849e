/*
 * Unpacks an archive into an existing folder by reading the same descriptor twice. The first
 * reading only totals bytes and entries, under a limit taken from the free space or the declared
 * size; the second writes each entry and is held to the bytes the first one found. Entries are
 * created relative to an open descriptor of the folder, never by full path. Files are flushed as
 * they are written and folders at the end. The first failure ends the work with its reason as
 * text, and what was written by then stays in place.
 */
#include "updater/install/archive_unpacker.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "foundation/file_descriptor.h"
#include "updater/expected.h"
#include "updater/install/archive_reader.h"

namespace updater::install {
namespace {

using foundation::FileDescriptor;

// What a file or folder takes on disk beyond its bytes, at most: a block for its last part.
constexpr std::uint64_t kBytesPerEntry = 4096;

// Reads errno, so it must come straight after the failed call, before another call can change it.
std::string systemError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// Opens (creating as needed) the folder that holds the entry, one component at a time and never
// through a link: the checks already refuse such paths, and the kernel enforces it again.
Expected<FileDescriptor, std::string> openParent(int root, const TreePath& parts) {
  // A duplicate, so that replacing `current` in the loop never closes the caller's root.
  FileDescriptor current(::dup(root));
  // Stops before the last part: for "a/b/c" it enters a, then b, and returns b; for a single part
  // it returns the root's duplicate.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (::mkdirat(current.get(), parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
      return systemError("cannot create folder " + parts[i]);
    }
    // mkdirat also reports EEXIST for a file or a link of that name; these flags make the open
    // fail on both.
    FileDescriptor next(
        ::openat(current.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return systemError("cannot enter folder " + parts[i] + " (a link is not followed)");
    current = std::move(next);
  }
  return current;
}

// pwrite may take fewer bytes than asked: of 10000 bytes at offset 4096, if 6000 are written, the
// next round writes 4000 at 10096.
std::optional<std::string> writeAt(int fd, std::uint64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return systemError("cannot write");
    bytes.remove_prefix(static_cast<std::size_t>(written));
    offset += static_cast<std::uint64_t>(written);
  }
  return std::nullopt;
}

// Flushing a file does not flush the folder entry that names it, so each folder is flushed too,
// the top one included.
std::optional<std::string> syncFolders(const std::filesystem::path& folder) {
  std::error_code error;
  std::vector<std::filesystem::path> folders{folder};
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    // is_directory follows links, so links to folders have to be left out by the second test.
    if (it->is_directory(error) && !it->is_symlink(error)) folders.push_back(it->path());
  }
  if (error) return "cannot list " + folder.string() + ": " + error.message();
  for (const auto& path : folders) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd || ::fsync(fd.get()) != 0) return systemError("cannot flush " + path.string());
  }
  return std::nullopt;
}

std::optional<std::string> writeFile(ArchiveReader& reader, int parent, const std::string& name,
                                     mode_t permissions) {
  // Permission bits only: set-user-id, set-group-id and sticky bits never come from a download.
  const mode_t mode = (permissions & 0755) | 0600;
  // O_EXCL makes a name that already exists a failure, so no entry overwrites an earlier one. As
  // for the mode, 04777 becomes 0755 and 0444 becomes 0644.
  FileDescriptor fd(
      ::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return systemError("cannot create file");
  if (auto failed = reader.readData([&](std::uint64_t offset, std::string_view bytes) {
        return writeAt(fd.get(), offset, bytes);
      })) {
    return failed;
  }
  // The umask may have removed bits from the mode given to openat; this sets it exactly.
  if (::fchmod(fd.get(), mode) != 0) return systemError("cannot set permissions");
  if (::fsync(fd.get()) != 0) return systemError("cannot flush");
  // Closing can still report a failed write, so it is done here, where the result can be returned,
  // and not left to the destructor.
  if (!fd.close()) return systemError("cannot close");
  return std::nullopt;
}

std::optional<std::string> unpackEntry(ArchiveReader& reader, const ArchiveEntry& entry,
                                       const TreePath& parts, int root) {
  if (parts.empty()) return std::nullopt;  // the archive's "./"
  auto parent = openParent(root, parts);
  if (!parent) return parent.error();
  const std::string& name = parts.back();
  switch (entry.kind) {
    case EntryKind::folder:
      // The entry's own permissions are not used. The folder may already exist because openParent
      // made it for an earlier entry inside it.
      if (::mkdirat(parent->get(), name.c_str(), 0755) != 0 && errno != EEXIST)
        return systemError("cannot create folder");
      return std::nullopt;
    case EntryKind::symbolicLink:
      if (::symlinkat(entry.linkTarget.c_str(), parent->get(), name.c_str()) != 0)
        return systemError("cannot create link");
      return std::nullopt;
    case EntryKind::hardLink: {
      TreePath targetParts;
      (void)splitEntryPath(entry.linkTarget, targetParts);  // checked by the tree already
      // The target is looked up from the root, as entry paths are, and must have been unpacked
      // before this entry.
      auto from = openParent(root, targetParts);
      if (!from) return from.error();
      if (::linkat(from->get(), targetParts.back().c_str(), parent->get(), name.c_str(), 0) != 0)
        return systemError("cannot link to " + entry.linkTarget);
      return std::nullopt;
    }
    case EntryKind::file:
      return writeFile(reader, parent->get(), name, entry.permissions);
    case EntryKind::other:
      break;
  }
  return std::string("device files, pipes and sockets are not allowed");
}

// What the folder's file system can spare while keeping its reserve, and why no more.
Expected<SizeLimit, std::string> spareSpace(int folder) {
  struct statvfs space {};
  if (::fstatvfs(folder, &space) != 0) return systemError("cannot tell the free space");
  const std::uint64_t size = static_cast<std::uint64_t>(space.f_blocks) * space.f_frsize;
  // f_bavail leaves out the blocks that only privileged users may take.
  const std::uint64_t free = static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize;
  const std::uint64_t reserve = freeSpaceReserve(size);
  // The values are unsigned, so the subtraction is made only when it cannot wrap. With 8 GiB free
  // of 100 GiB, 5 GiB are reserved and 3 GiB can be spared.
  return SizeLimit{free > reserve ? free - reserve : 0,
                   "more than the file system can spare (" + std::to_string(free) +
                       " bytes free, of which " + std::to_string(reserve) + " are kept free)"};
}

}  // namespace

// A twentieth of the file system, but at least 64 MiB, which is what applies below 1280 MiB.
std::uint64_t freeSpaceReserve(std::uint64_t fileSystemBytes) {
  return std::max<std::uint64_t>(fileSystemBytes / 20, 64ULL << 20);
}

std::optional<std::string> unpackArchive(int archiveFd, const std::filesystem::path& folder,
                                         std::optional<std::uint64_t> declaredSize) {
  FileDescriptor root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root) return systemError("cannot open " + folder.string());
  auto spare = spareSpace(root.get());
  if (!spare) return spare.error();
  SizeLimit limit = *spare;
  // The smaller bound wins and brings its own wording, so that a refusal names the limit that was
  // really met.
  if (declaredSize && *declaredSize <= limit.bytes) {
    limit = {*declaredSize, "the size the feed declares for it"};
  }
  auto scanned = scanArchive(archiveFd, limit);
  if (!scanned) return scanned.error();
  // Many tiny files can pass a limit on bytes and still fill the disk: 1000 entries of 1 byte
  // count as 4097000 bytes here. This total is held against the spare space, not the declared
  // size, which does not count blocks.
  const std::uint64_t onDisk = scanned->bytes + scanned->entries * kBytesPerEntry;
  if (onDisk > spare->bytes) {
    return "the archive takes " + std::to_string(onDisk) + " bytes on disk, " + spare->source;
  }

  // The same checks again while writing: the second reading is held to what the first found.
  auto reader = ArchiveReader::open(
      archiveFd, {scanned->bytes, "more than it held when it was read the first time"});
  if (!reader) return reader.error();
  ArchiveTree tree;
  auto refused =
      visitCheckedEntries(*reader, tree, [&](const ArchiveEntry& entry, const TreePath& parts) {
        return unpackEntry(*reader, entry, parts, root.get());
      });
  if (refused) return refused;
  return syncFolders(folder);
}

}  // namespace updater::install
