#pragma once

// File access for the tool. Every write is atomic: the content goes to a temporary file beside
// the target, is flushed to disk and then renamed (or linked) into place, so a failure at any
// point leaves no partial file behind. Errors are Failures that name the file.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace publisher {

// Owns a POSIX file descriptor.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : _fd(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : _fd(std::exchange(other._fd, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  int get() const { return _fd; }
  explicit operator bool() const { return _fd >= 0; }

 private:
  int _fd = -1;
};

// The whole file; fails on files larger than `maxBytes`.
std::string readFile(const std::filesystem::path& file, std::size_t maxBytes);

// Replaces (or creates) `file` with `content`, with permissions `mode`.
void writeFileAtomically(const std::filesystem::path& file, std::string_view content,
                         mode_t mode = 0644);

// Creates `file` with `content` and permissions `mode`; fails if it exists already.
void createFileAtomically(const std::filesystem::path& file, std::string_view content, mode_t mode);

// "file: reason" from errno.
std::string describeErrno(const std::filesystem::path& file, std::string_view doing);

}  // namespace publisher
