#include "updater/install/archive_unpacker.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/file_descriptor.h"
#include "updater/expected.h"

namespace updater::install {
namespace {

using foundation::FileDescriptor;

struct ArchiveReader {
  void operator()(archive* a) const { archive_read_free(a); }
};

std::string systemError(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

// The entry's path split into components, or why it may not be used.
std::optional<std::string> splitSafely(std::string_view path, std::vector<std::string>& parts) {
  if (path.empty()) return "an entry has an empty name";
  if (path.front() == '/' || path.front() == '\\') return "absolute path";
  if (path.find('\\') != std::string_view::npos) return "backslash in path";
  if (path.size() >= 2 && path[1] == ':') return "drive letter in path";
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string_view part = path.substr(start, end - start);
    if (part == "..") return "path leads out of the folder with '..'";
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  return std::nullopt;
}

// A link at `parts` pointing at `target` stays inside the folder when its target, resolved
// against the link's own folder without following anything, never climbs above the root.
bool linkStaysInside(const std::vector<std::string>& parts, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  int depth = static_cast<int>(parts.size()) - 1;
  std::size_t start = 0;
  while (start <= target.size()) {
    const std::size_t end = std::min(target.find('/', start), target.size());
    const std::string_view part = target.substr(start, end - start);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return true;
}

// Opens (creating as needed) the folder that holds the entry, one component at a time and never
// through a link, so that no earlier entry can redirect a later one outside.
Expected<FileDescriptor, std::string> openParent(int root, const std::vector<std::string>& parts) {
  FileDescriptor current(::dup(root));
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (::mkdirat(current.get(), parts[i].c_str(), 0755) != 0 && errno != EEXIST) {
      return systemError("cannot create folder " + parts[i]);
    }
    FileDescriptor next(
        ::openat(current.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next) return systemError("cannot enter folder " + parts[i] + " (a link is not followed)");
    current = std::move(next);
  }
  return current;
}

std::optional<std::string> writeData(archive* reader, int fd) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    const int status = archive_read_data_block(reader, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return std::nullopt;
    if (status != ARCHIVE_OK)
      return std::string("damaged archive: ") + archive_error_string(reader);
    if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) return systemError("cannot seek");
    const char* bytes = static_cast<const char*>(block);
    while (size > 0) {
      const ssize_t written = ::write(fd, bytes, size);
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return systemError("cannot write");
      bytes += written;
      size -= static_cast<size_t>(written);
    }
  }
}

std::optional<std::string> syncFolders(const std::filesystem::path& folder) {
  std::error_code error;
  std::vector<std::filesystem::path> folders{folder};
  for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_directory(error) && !it->is_symlink(error)) folders.push_back(it->path());
  }
  if (error) return "cannot list " + folder.string() + ": " + error.message();
  for (const auto& path : folders) {
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd || ::fsync(fd.get()) != 0) return systemError("cannot flush " + path.string());
  }
  return std::nullopt;
}

std::optional<std::string> unpackEntry(archive* reader, archive_entry* entry, int root) {
  std::vector<std::string> parts;
  if (auto refused = splitSafely(archive_entry_pathname(entry), parts)) return *refused;
  if (parts.empty()) return std::nullopt;  // the archive's "./" itself
  const char* hardlink = archive_entry_hardlink(entry);
  if (hardlink != nullptr) {
    std::vector<std::string> targetParts;
    if (auto refused = splitSafely(hardlink, targetParts)) return "hard link: " + *refused;
    if (targetParts.empty()) return std::string("hard link to the folder itself");
    auto from = openParent(root, targetParts);
    if (!from) return from.error();
    auto to = openParent(root, parts);
    if (!to) return to.error();
    if (::linkat(from->get(), targetParts.back().c_str(), to->get(), parts.back().c_str(), 0) != 0)
      return systemError("cannot link to " + std::string(hardlink));
    return std::nullopt;
  }
  const mode_t type = archive_entry_filetype(entry);
  auto parent = openParent(root, parts);
  if (!parent) return parent.error();
  const std::string& name = parts.back();
  switch (type) {
    case AE_IFDIR:
      if (::mkdirat(parent->get(), name.c_str(), 0755) != 0 && errno != EEXIST)
        return systemError("cannot create folder");
      return std::nullopt;
    case AE_IFLNK: {
      const char* target = archive_entry_symlink(entry);
      if (target == nullptr || !linkStaysInside(parts, target))
        return "link leads out of the folder (to " + std::string(target ? target : "") + ")";
      if (::symlinkat(target, parent->get(), name.c_str()) != 0)
        return systemError("cannot create link");
      return std::nullopt;
    }
    case AE_IFREG: {
      // Permission bits only: set-user-id, set-group-id and sticky bits never come from a download.
      const mode_t mode = archive_entry_perm(entry) & 0755;
      FileDescriptor fd(::openat(parent->get(), name.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                 mode | 0600));
      if (!fd) return systemError("cannot create file");
      if (auto failed = writeData(reader, fd.get())) return failed;
      if (::fchmod(fd.get(), mode | 0600) != 0) return systemError("cannot set permissions");
      if (::fsync(fd.get()) != 0) return systemError("cannot flush");
      if (!fd.close()) return systemError("cannot close");
      return std::nullopt;
    }
    default:
      return std::string("device files, pipes and sockets are not allowed");
  }
}

}  // namespace

std::optional<std::string> unpackArchive(const std::filesystem::path& archivePath,
                                         const std::filesystem::path& folder) {
  std::unique_ptr<archive, ArchiveReader> reader(archive_read_new());
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_filter_xz(reader.get());
  archive_read_support_filter_zstd(reader.get());
  archive_read_support_format_tar(reader.get());
  archive_read_support_format_gnutar(reader.get());
  archive_read_support_format_zip(reader.get());
  if (archive_read_open_filename(reader.get(), archivePath.c_str(), 64 * 1024) != ARCHIVE_OK) {
    return "cannot open the archive " + archivePath.string() + ": " +
           archive_error_string(reader.get());
  }
  FileDescriptor root(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root) return systemError("cannot open " + folder.string());
  archive_entry* entry = nullptr;
  for (;;) {
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) {
      return std::string("damaged archive: ") + archive_error_string(reader.get());
    }
    if (auto refused = unpackEntry(reader.get(), entry, root.get())) {
      return "entry '" + std::string(archive_entry_pathname(entry)) + "': " + *refused;
    }
  }
  return syncFolders(folder);
}

}  // namespace updater::install
