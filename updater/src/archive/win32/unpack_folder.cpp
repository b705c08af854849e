#include "archive/unpack_folder.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "system/utf8_path.h"
#include "system/win32/windows_text.h"
#include "updater/install/archive_reader.h"

namespace updater::install {
namespace {

using detail::describeLastError;
using detail::utf8Of;
using detail::wideFromUtf8;

HANDLE handleOf(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

bool isPlainFolder(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// Creates the folder, or takes the one there when it is a folder and not a link or junction.
std::optional<std::string> makeFolder(const std::filesystem::path& folder) {
  if (CreateDirectoryW(folder.c_str(), nullptr)) return std::nullopt;
  if (GetLastError() != ERROR_ALREADY_EXISTS) {
    return describeLastError("cannot create folder " + utf8Of(folder.filename()));
  }
  if (!isPlainFolder(GetFileAttributesW(folder.c_str()))) {
    return "cannot enter folder " + utf8Of(folder.filename()) + " (a link is not followed)";
  }
  return std::nullopt;
}

// Writes all of `bytes` at `offset` of the file.
std::optional<std::string> writeAt(HANDLE file, std::uint64_t offset, std::string_view bytes) {
  while (!bytes.empty()) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, &at))
      return describeLastError("cannot write");
    bytes.remove_prefix(written);
    offset += written;
  }
  return std::nullopt;
}

// Files have no modes on Windows: a file gets the access its folder (private while it is
// filled) hands down.
std::optional<std::string> writeFile(ArchiveReader& reader, const std::filesystem::path& path) {
  // CREATE_NEW fails on any name that is there, a link included: nothing is written through one,
  // nor over an entry made before under the same name in other letters.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return describeLastError("cannot create file");
  auto failed = reader.readData(
      [&](std::uint64_t offset, std::string_view bytes) { return writeAt(file, offset, bytes); });
  if (!failed && !FlushFileBuffers(file)) failed = describeLastError("cannot flush");
  if (!CloseHandle(file) && !failed) failed = describeLastError("cannot close");
  return failed;
}

}  // namespace

Expected<UnpackFolder, std::string> UnpackFolder::open(const std::filesystem::path& folder) {
  // Held without FILE_SHARE_DELETE: nobody renames or removes the folder while it is filled.
  HANDLE handle = CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return describeLastError("cannot open " + utf8Of(folder));
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information) ||
      !isPlainFolder(information.dwFileAttributes)) {
    CloseHandle(handle);
    return "cannot open " + utf8Of(folder) + ": not a folder (a link is not followed)";
  }
  return UnpackFolder(folder, reinterpret_cast<std::intptr_t>(handle));
}

UnpackFolder::UnpackFolder(UnpackFolder&& other) noexcept
    : _folder(std::move(other._folder)), _handle(std::exchange(other._handle, 0)) {}

UnpackFolder::~UnpackFolder() {
  if (_handle != 0) CloseHandle(handleOf(_handle));
}

Expected<FileSystemSpace, std::string> UnpackFolder::space() const {
  ULARGE_INTEGER available{};
  ULARGE_INTEGER size{};
  if (!GetDiskFreeSpaceExW(_folder.c_str(), &available, &size, nullptr)) {
    return describeLastError("cannot tell the free space");
  }
  return FileSystemSpace{size.QuadPart, available.QuadPart};
}

std::optional<std::string> UnpackFolder::create(ArchiveReader& reader, const ArchiveEntry& entry,
                                                const TreePath& parts) {
  std::filesystem::path path = _folder;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    path /= wideFromUtf8(parts[i]);
    if (auto failed = makeFolder(path)) return failed;
  }
  path /= wideFromUtf8(parts.back());
  switch (entry.kind) {
    case EntryKind::folder:
      return makeFolder(path);
    case EntryKind::file:
      return writeFile(reader, path);
    case EntryKind::symbolicLink:
    case EntryKind::hardLink:
      return std::string("links are not made on Windows");
    case EntryKind::other:
      break;
  }
  return std::string("device files, pipes and sockets are not allowed");
}

// Windows flushes a folder's entries through its file system's journal; what must reach the disk
// in order is the files' data (flushed as each is written) and the renames that follow, which are
// written through.
std::optional<std::string> UnpackFolder::flushFolders() const {
  return std::nullopt;
}

}  // namespace updater::install
