#pragma once

// The lock that keeps two copies of a program from installing at once. Start with
// `InstallLock::tryAcquire(file, why)`.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace updater::install {

// An exclusive lock on a file, held for as long as this object lives: two copies of the program
// never install at once. On POSIX it is an flock, which a process that inherits the descriptor
// holds too; on Windows a LockFileEx lock, which belongs to the process that took it alone.
class InstallLock {
 public:
  // What tryAcquire() and adoptInherited() say when another install holds the lock.
  static constexpr std::string_view kHeldByAnother = "another install is running";

  // The lock, or why it could not be had ("another install is running" when it is held).
  static std::optional<InstallLock> tryAcquire(const std::filesystem::path& lockFile,
                                               std::string& why);
  // Takes over the lock through what a child inherited of it (referenceForChild() of the process
  // that acquired it).
  static std::optional<InstallLock> adoptInherited(std::intptr_t reference, std::string& why);

  InstallLock(InstallLock&& other) noexcept;
  InstallLock& operator=(InstallLock&&) = delete;
  InstallLock(const InstallLock&) = delete;
  ~InstallLock();

  int fd() const { return _fd; }
  // What a child started with this in ChildOptions::inherit receives of the lock, to hand to
  // adoptInherited(): the descriptor on POSIX, where an flock is the open file's and the child
  // holds it too. Nothing on Windows: a LockFileEx lock stays with the process that took it for as
  // long as any handle to the file is open, so a handle handed down would keep the child out; the
  // child takes the lock anew once the holder has ended.
  [[nodiscard]] std::optional<std::intptr_t> referenceForChild() const;

 private:
  explicit InstallLock(int fd) : _fd(fd) {}
  static std::optional<InstallLock> adopt(int fd, std::string& why);
  int _fd = -1;
};

}  // namespace updater::install
