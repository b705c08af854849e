#pragma once

#include <cstdint>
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
  // Takes over the lock through what a child inherited of it (inheritableReference() of the
  // process that acquired it). On Windows, where the lock is the acquiring process's alone, it is
  // taken anew, once that process has ended (waiting a little for the system to release it).
  static std::optional<InstallLock> adoptInherited(std::intptr_t reference, std::string& why);

  InstallLock(InstallLock&& other) noexcept;
  InstallLock& operator=(InstallLock&&) = delete;
  InstallLock(const InstallLock&) = delete;
  ~InstallLock();

  int fd() const { return _fd; }
  // What a child started with this in ChildOptions::inherit receives of the lock (its descriptor
  // on POSIX, its handle on Windows, made inheritable), and hands to adoptInherited().
  [[nodiscard]] std::intptr_t inheritableReference() const;

 private:
  explicit InstallLock(int fd) : _fd(fd) {}
  static std::optional<InstallLock> adopt(int fd, std::string& why);
  int _fd = -1;
};

}  // namespace updater::install
