/*
 * Holds the install lock as an flock on an open descriptor that the InstallLock owns. Opening the
 * lock file and taking an inherited descriptor both end in adopt(), which closes the descriptor
 * when the lock is refused; otherwise the destructor closes it. The lock file itself stays on
 * disk.
 */
#include "updater/install/install_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "system/utf8_path.h"

namespace updater::install {

std::optional<InstallLock> InstallLock::tryAcquire(const std::filesystem::path& lockFile,
                                                   std::string& why) {
  const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    why = "cannot open the install lock " + detail::utf8Of(lockFile) + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return adopt(fd, why);
}

std::optional<InstallLock> InstallLock::adopt(int fd, std::string& why) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    why = errno == EWOULDBLOCK ? std::string(kHeldByAnother)
                               : std::string("cannot lock: ") + std::strerror(errno);
    ::close(fd);
    return std::nullopt;
  }
  return InstallLock(fd);
}

// An flock belongs to the open file, which the child shares: it holds the lock already.
std::optional<InstallLock> InstallLock::adoptInherited(std::intptr_t reference, std::string& why) {
  return adopt(static_cast<int>(reference), why);
}

std::optional<std::intptr_t> InstallLock::referenceForChild() const {
  return _fd;
}

// The source is left with -1, so its destructor does not close the descriptor now owned here.
InstallLock::InstallLock(InstallLock&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}

InstallLock::~InstallLock() {
  if (_fd >= 0) ::close(_fd);
}

}  // namespace updater::install
