#pragma once

// What installing does with files that differs per system (posix/ and win32/install_files.cpp):
// the unpacked tree's files and folders, the installer program's private copy, and the checks
// made before the install helper starts.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/file_descriptor.h"
#include "updater/expected.h"
#include "updater/install/archive_entry.h"

namespace updater::install {

class ArchiveReader;

// How large a file system is and how much of it this user may still fill.
struct FileSystemSpace {
  std::uint64_t size = 0;
  std::uint64_t available = 0;
};

// The empty folder an archive is unpacked into, held open for the whole unpack. Entries are
// created one path component at a time, never through a link, and never over an entry that is
// there already.
class UnpackFolder {
 public:
  [[nodiscard]] static Expected<UnpackFolder, std::string> open(
      const std::filesystem::path& folder);
  UnpackFolder(UnpackFolder&& other) noexcept;
  UnpackFolder& operator=(UnpackFolder&&) = delete;
  UnpackFolder(const UnpackFolder&) = delete;
  ~UnpackFolder();

  [[nodiscard]] Expected<FileSystemSpace, std::string> space() const;
  // Creates the entry at `parts` (checked already), with the current entry's data from `reader`
  // for a file, flushed to disk.
  [[nodiscard]] std::optional<std::string> create(ArchiveReader& reader, const ArchiveEntry& entry,
                                                  const TreePath& parts);
  // Flushes the folders made, where the system can (a file's data is flushed as it is created).
  [[nodiscard]] std::optional<std::string> flushFolders() const;

 private:
  UnpackFolder(std::filesystem::path folder, std::intptr_t handle)
      : _folder(std::move(folder)), _handle(handle) {}
  std::filesystem::path _folder;
  // The open folder: a descriptor on POSIX; on Windows a handle that keeps it from being renamed
  // or removed meanwhile.
  std::intptr_t _handle;
};

// Creates `file`, which must not exist, for reading and writing by this user alone, runnable, and
// never through a link.
[[nodiscard]] Expected<foundation::FileDescriptor, std::string> createPrivateProgram(
    const std::filesystem::path& file);
// Writes what is written to `fd` through to the disk.
[[nodiscard]] std::optional<std::string> flushFile(int fd);
// The size of the open file, or why it is not a regular file whose size can be told.
[[nodiscard]] Expected<std::uint64_t, std::string> sizeOfRegularFile(int fd);

// Why this user cannot run `program` or create files in `folder`, if they cannot: the reason as
// the system gives it.
[[nodiscard]] std::optional<std::string> cannotRun(const std::filesystem::path& program);
[[nodiscard]] std::optional<std::string> cannotWriteIn(const std::filesystem::path& folder);

// Writing past a limit on file sizes fails the write with an error rather than ending the process
// (POSIX's SIGXFSZ); Windows has no such signal.
void letOversizedWritesFail();

}  // namespace updater::install
