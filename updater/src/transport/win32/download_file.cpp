/*
 * Writes a download through a C runtime descriptor laid over a Windows handle, so that errors
 * reach callers in errno. Opening keeps existing content, which lets a download continue from
 * size() after seekTo().
 */
#include "transport/download_file.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>

namespace updater::detail {

bool DownloadFile::open(const std::filesystem::path& file) {
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself rather than what it leads to, so that it
  // can be refused. The file gets the access its folder (the user's own) hands down.
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // CreateFileW reports through GetLastError, not errno, so the reason is translated for
    // callers.
    errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
    return false;
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(handle, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    CloseHandle(handle);
    // The same code a POSIX open with O_NOFOLLOW gives for a link.
    errno = ELOOP;
    return false;
  }
  // On success the descriptor owns the handle, so only the failure path closes it directly.
  // _O_BINARY keeps the runtime from turning each 0x0A byte into 0x0D 0x0A.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    CloseHandle(handle);
    return false;
  }
  _fd = foundation::FileDescriptor(fd);
  return true;
}

std::int64_t DownloadFile::size() const {
  struct _stat64 status {};
  if (::_fstat64(_fd.get(), &status) != 0) return -1;
  return status.st_size;
}

bool DownloadFile::truncate() {
  return ::_chsize_s(_fd.get(), 0) == 0 && ::_lseeki64(_fd.get(), 0, SEEK_SET) == 0;
}

bool DownloadFile::seekTo(std::uint64_t offset) {
  return ::_lseeki64(_fd.get(), static_cast<__int64>(offset), SEEK_SET) >= 0;
}

bool DownloadFile::write(const char* data, std::size_t bytes) {
  while (bytes > 0) {
    // _write takes an unsigned count but returns an int, so a chunk must fit in both: 2.5 GiB goes
    // out as 1, 1 and 0.5 GiB if each write is complete.
    const auto chunk = static_cast<unsigned>(std::min<std::size_t>(bytes, 1U << 30));
    const int done = ::_write(_fd.get(), data, chunk);
    if (done <= 0) return false;
    data += done;
    bytes -= static_cast<std::size_t>(done);
  }
  return true;
}

bool DownloadFile::finish() {
  return ::_commit(_fd.get()) == 0 && _fd.close();
}

}  // namespace updater::detail
