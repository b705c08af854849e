/*
 * Writes a download through a POSIX descriptor, leaving the reason for a failure in errno. An
 * existing file keeps its content on opening, so a caller can read size(), then seekTo() that
 * offset and continue.
 */
#include "transport/download_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace updater::detail {

bool DownloadFile::open(const std::filesystem::path& file) {
  _fd = foundation::FileDescriptor(
      ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  return static_cast<bool>(_fd);
}

std::int64_t DownloadFile::size() const {
  struct stat status {};
  if (::fstat(_fd.get(), &status) != 0) return -1;
  return status.st_size;
}

bool DownloadFile::truncate() {
  // ftruncate does not move the offset: without the seek, a write after 500 old bytes would land
  // at 500, behind a gap of zeros.
  return ::ftruncate(_fd.get(), 0) == 0 && ::lseek(_fd.get(), 0, SEEK_SET) == 0;
}

bool DownloadFile::seekTo(std::uint64_t offset) {
  return ::lseek(_fd.get(), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

bool DownloadFile::write(const char* data, std::size_t bytes) {
  while (bytes > 0) {
    const ssize_t done = ::write(_fd.get(), data, bytes);
    // A signal can interrupt the call before anything is written; the same bytes are tried again.
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    bytes -= static_cast<std::size_t>(done);
  }
  return true;
}

bool DownloadFile::finish() {
  return ::fsync(_fd.get()) == 0 && _fd.close();
}

}  // namespace updater::detail
