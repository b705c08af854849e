#pragma once

// The folder a release archive is unpacked into, per system (posix/ and win32/unpack_folder.cpp):
// the one place where the archive's entries become files and folders.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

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

}  // namespace updater::install
