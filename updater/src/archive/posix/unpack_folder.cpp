/*
 * Creates an archive's entries on disk beneath one open folder. Each create() starts from the
 * descriptor that open() obtained, walks to the entry's parent while making missing folders, and
 * makes the last component there. File data is pulled from the reader, which must stand at that
 * entry, and a hard link needs its target to be on disk by then. Files are flushed as they are
 * written, but folders wait for flushFolders(), which belongs after the last create().
 */
#include "archive/unpack_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "foundation/file_descriptor.h"
#include "foundation/files.h"
#include "system/utf8_path.h"
#include "updater/install/archive_reader.h"

namespace updater::install {
namespace {

using detail::utf8Of;
using foundation::describeErrno;
using foundation::FileDescriptor;

// Opens (creating as needed) the folder that holds the entry, one component at a time and never
// through a link: the checks already refuse such paths, and the kernel enforces it again.
Expected<FileDescriptor, std::string> openParent(int root, const TreePath& parts) {
  // A duplicate, so that the walk can replace and close its descriptor while the root stays open.
  // A path of one component returns this duplicate.
  FileDescriptor current(::dup(root));
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // An archive may list "a/b/c" without "a", so missing folders are made and existing ones
    // accepted. If the name is something other than a folder, the openat below fails.
    if (::mkdirat(current.get(), parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
      return describeErrno(parts[i], "cannot create the folder");
    }
    FileDescriptor next(
        ::openat(current.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return describeErrno(parts[i], "cannot enter the folder (a link is not followed)");
    current = std::move(next);
  }
  return current;
}

// Writes at the offset the reader gives, so skipped ranges become holes that read as zeros. After
// a short write the rest follows on: of 100 bytes at offset 50, if 60 are written, 40 go to offset
// 110.
std::optional<std::string> writeAt(const std::string& name, int fd, std::uint64_t offset,
                                   std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return describeErrno(name, "cannot write");
    bytes.remove_prefix(static_cast<std::size_t>(written));
    offset += static_cast<std::uint64_t>(written);
  }
  return std::nullopt;
}

// The mask also drops write access for group and others, and the owner can always read and write:
// 04777 becomes 0755, and 0444 becomes 0644.
std::optional<std::string> writeFile(ArchiveReader& reader, int parent, const std::string& name,
                                     mode_t permissions) {
  // Permission bits only: set-user-id, set-group-id and sticky bits never come from a download.
  const mode_t mode = (permissions & 0755) | 0600;
  // O_EXCL makes an existing name an error, so a second entry of the same name cannot overwrite
  // the first or write through a link.
  FileDescriptor fd(
      ::openat(parent, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) return describeErrno(name, "cannot create the file");
  if (auto failed = reader.readData([&](std::uint64_t offset, std::string_view bytes) {
        return writeAt(name, fd.get(), offset, bytes);
      })) {
    return failed;
  }
  // The mode given to openat is reduced by the process's umask: with 077, a program meant to be
  // 0755 would end up 0700.
  if (::fchmod(fd.get(), mode) != 0) return describeErrno(name, "cannot set the permissions of");
  if (::fsync(fd.get()) != 0) return describeErrno(name, "cannot flush");
  // Closed by hand because a destructor could not report the error.
  if (!fd.close()) return describeErrno(name, "cannot close");
  return std::nullopt;
}

int fdOf(std::intptr_t handle) {
  return static_cast<int>(handle);
}

}  // namespace

// Refuses a link as the folder's last component. The object returned owns the descriptor and
// closes it in its destructor.
Expected<UnpackFolder, std::string> UnpackFolder::open(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return describeErrno(folder, "cannot open");
  return UnpackFolder(folder, fd);
}

// Leaves -1 behind, so the moved-from object closes nothing and the descriptor is closed once.
UnpackFolder::UnpackFolder(UnpackFolder&& other) noexcept
    : _folder(std::move(other._folder)), _handle(std::exchange(other._handle, -1)) {}

UnpackFolder::~UnpackFolder() {
  if (_handle >= 0) ::close(fdOf(_handle));
}

Expected<FileSystemSpace, std::string> UnpackFolder::space() const {
  struct statvfs space {};
  if (::fstatvfs(fdOf(_handle), &space) != 0) {
    return describeErrno(_folder, "cannot tell the free space of");
  }
  // Both counts are in units of f_frsize, and f_bavail leaves out blocks reserved for privileged
  // users. The casts come first so the product is 64-bit: 250000 blocks of 4096 bytes give
  // 1024000000.
  return FileSystemSpace{static_cast<std::uint64_t>(space.f_blocks) * space.f_frsize,
                         static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize};
}

// Needs at least one part, since the last one is the name to create.
std::optional<std::string> UnpackFolder::create(ArchiveReader& reader, const ArchiveEntry& entry,
                                                const TreePath& parts) {
  auto parent = openParent(fdOf(_handle), parts);
  if (!parent) return parent.error();
  const std::string& name = parts.back();
  switch (entry.kind) {
    case EntryKind::folder:
      // The folder may exist already because openParent made it for an earlier entry. The
      // archive's own permissions for folders are not applied.
      if (::mkdirat(parent->get(), name.c_str(), 0755) != 0 && errno != EEXIST)
        return describeErrno(name, "cannot create the folder");
      return std::nullopt;
    case EntryKind::symbolicLink:
      // The target is stored as text and not looked up, so it may name something that is unpacked
      // later.
      if (::symlinkat(entry.linkTarget.c_str(), parent->get(), name.c_str()) != 0)
        return describeErrno(name, "cannot create the link");
      return std::nullopt;
    case EntryKind::hardLink: {
      TreePath targetParts;
      (void)splitEntryPath(entry.linkTarget, targetParts);  // checked by the tree already
      auto from = openParent(fdOf(_handle), targetParts);
      if (!from) return from.error();
      // With flags 0 a target that is itself a symbolic link is not followed; the new name refers
      // to the link.
      if (::linkat(from->get(), targetParts.back().c_str(), parent->get(), name.c_str(), 0) != 0)
        return describeErrno(name, "cannot make a hard link to " + entry.linkTarget + " as");
      return std::nullopt;
    }
    case EntryKind::file:
      return writeFile(reader, parent->get(), name, entry.permissions);
    case EntryKind::other:
      break;
  }
  return std::string("device files, pipes and sockets are not allowed");
}

// Flushing a file does not secure its name, which is stored in its folder, so every folder is
// flushed as well.
std::optional<std::string> UnpackFolder::flushFolders() const {
  std::error_code error;
  // The iterator yields what lies beneath the folder but not the folder itself, so it is added
  // first.
  std::vector<std::filesystem::path> folders{_folder};
  for (auto it = std::filesystem::recursive_directory_iterator(_folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    // is_directory looks through links, so the second test keeps a link to a folder out of the
    // list.
    if (it->is_directory(error) && !it->is_symlink(error)) folders.push_back(it->path());
  }
  if (error) return "cannot list " + utf8Of(_folder) + ": " + error.message();
  for (const auto& path : folders) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd || ::fsync(fd.get()) != 0) return describeErrno(path, "cannot flush");
  }
  return std::nullopt;
}

}  // namespace updater::install
