#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace updater::install {

// An exclusive lock on a file, held for as long as this object lives: two copies of the program
// never install at once. On POSIX it is an flock, which a process that inherits the descriptor
// holds too; on Windows a LockFileEx lock, which belongs to the process that took it alone.
class InstallLock {
 public:
  // The lock, or why it could not be had ("another install is running" when it is held).
  static std::optional<InstallLock> tryAcquire(const std::filesystem::path& lockFile,
                                               std::string& why);
  // Takes over a descriptor inherited from the process that acquired the lock (on Windows, takes
  // the lock through it anew).
  static std::optional<InstallLock> adopt(int fd, std::string& why);

  InstallLock(InstallLock&& other) noexcept;
  InstallLock& operator=(InstallLock&&) = delete;
  InstallLock(const InstallLock&) = delete;
  ~InstallLock();

  int fd() const { return _fd; }

 private:
  explicit InstallLock(int fd) : _fd(fd) {}
  int _fd = -1;
};

}  // namespace updater::install
