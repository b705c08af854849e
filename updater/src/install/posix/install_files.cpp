/*
 * Wraps the POSIX calls that create, flush and measure files and test what the user may run or
 * write. Failures come back as text made from errno, and an empty optional means success.
 */
#include "install/install_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "foundation/files.h"

namespace updater::install {
namespace {

using foundation::describeErrno;
using foundation::FileDescriptor;

}  // namespace

Expected<FileDescriptor, std::string> createPrivateProgram(const std::filesystem::path& file) {
  // O_EXCL refuses a name that already exists, even a link, so the descriptor is of a file made
  // here.
  FileDescriptor fd(::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
  if (!fd) return describeErrno(file, "cannot create");
  return fd;
}

std::optional<std::string> flushFile(int fd) {
  if (::fsync(fd) != 0) return std::string("cannot flush: ") + std::strerror(errno);
  return std::nullopt;
}

Expected<std::uint64_t, std::string> sizeOfRegularFile(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return std::string("cannot read: ") + std::strerror(errno);
  if (!S_ISREG(status.st_mode)) return std::string("not a regular file");
  return static_cast<std::uint64_t>(status.st_size);
}

std::optional<std::string> cannotRun(const std::filesystem::path& program) {
  if (::access(program.c_str(), X_OK) == 0) return std::nullopt;
  return std::strerror(errno);
}

std::optional<std::string> cannotWriteIn(const std::filesystem::path& folder) {
  if (::access(folder.c_str(), W_OK) == 0) return std::nullopt;
  return std::strerror(errno);
}

bool machineIsOverloaded() {
  double load = 0;
  const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  // On 4 cores a one-minute load of 4.0 counts and 3.9 does not; an unreadable load or core count
  // gives false.
  return ::getloadavg(&load, 1) == 1 && cores > 0 && load >= static_cast<double>(cores);
}

// With SIGXFSZ ignored, a write past the file size limit fails with EFBIG instead of ending the
// process.
void letOversizedWritesFail() {
  ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace updater::install
