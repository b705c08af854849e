#pragma once

// An owner for a POSIX file descriptor, closed when the owner goes away. Start with
// `foundation::FileDescriptor fd(::open(...));`.

#include <unistd.h>

#include <utility>

namespace foundation {

// Owns a POSIX file descriptor; closes it when it goes away.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : _fd(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      reset();
      _fd = std::exchange(other._fd, -1);
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(); }

  int get() const { return _fd; }
  explicit operator bool() const { return _fd >= 0; }
  // Closes now and reports whether the close succeeded (it can report a failed write-back).
  bool close() { return ::close(std::exchange(_fd, -1)) == 0; }

 private:
  void reset() {
    if (_fd >= 0) ::close(_fd);
    _fd = -1;
  }

  int _fd = -1;
};

}  // namespace foundation
