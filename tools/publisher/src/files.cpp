#include "files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "command_line.h"

namespace publisher {
namespace {

void writeAll(int fd, std::string_view content, const std::filesystem::path& file) {
  while (!content.empty()) {
    const ssize_t wrote = ::write(fd, content.data(), content.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) throw Failure(describeErrno(file, "cannot write"));
    content.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

std::filesystem::path folderOf(const std::filesystem::path& file) {
  const auto parent = file.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

// A temporary file beside `file` holding `content`, flushed to disk. Removed again unless
// released.
class TemporaryFile {
 public:
  TemporaryFile(const std::filesystem::path& file, std::string_view content, mode_t mode)
      : _target(file) {
    std::random_device random;
    for (int attempt = 0; attempt < 16 && !_fd; ++attempt) {
      _path =
          folderOf(file) / ("." + file.filename().string() + ".tmp-" + std::to_string(random()));
      _fd = FileDescriptor(::open(_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
      if (!_fd && errno != EEXIST) break;
    }
    if (!_fd) throw Failure(describeErrno(file, "cannot write"));
    // The mode given to open() is reduced by the umask; set it exactly.
    if (::fchmod(_fd.get(), mode) != 0) fail("cannot set the permissions of");
    writeAll(_fd.get(), content, file);
    if (::fsync(_fd.get()) != 0) fail("cannot write");
  }
  ~TemporaryFile() {
    if (!_path.empty()) ::unlink(_path.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::filesystem::path& path() const { return _path; }
  void release() { _path.clear(); }

 private:
  [[noreturn]] void fail(std::string_view doing) { throw Failure(describeErrno(_target, doing)); }

  std::filesystem::path _target;
  std::filesystem::path _path;
  FileDescriptor _fd;
};

// A rename is durable only once the folder that holds the name is flushed too.
void syncFolder(const std::filesystem::path& file) {
  FileDescriptor folder(::open(folderOf(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) ::fsync(folder.get());
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (_fd >= 0) ::close(_fd);
    _fd = std::exchange(other._fd, -1);
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (_fd >= 0) ::close(_fd);
}

std::string describeErrno(const std::filesystem::path& file, std::string_view doing) {
  return file.string() + ": " + std::string(doing) + ": " + std::strerror(errno);
}

std::string readFile(const std::filesystem::path& file, std::size_t maxBytes) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) throw Failure(describeErrno(file, "cannot open"));
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) throw Failure(describeErrno(file, "cannot read"));
  if (!S_ISREG(status.st_mode)) throw Failure(file.string() + ": not a regular file");
  if (static_cast<std::uint64_t>(status.st_size) > maxBytes) {
    throw Failure(file.string() + ": larger than " + std::to_string(maxBytes) + " bytes");
  }
  std::string content;
  char block[65536];
  for (;;) {
    const ssize_t got = ::read(fd.get(), block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw Failure(describeErrno(file, "cannot read"));
    if (got == 0) break;
    content.append(block, static_cast<std::size_t>(got));
    if (content.size() > maxBytes) {
      throw Failure(file.string() + ": larger than " + std::to_string(maxBytes) + " bytes");
    }
  }
  return content;
}

void writeFileAtomically(const std::filesystem::path& file, std::string_view content, mode_t mode) {
  TemporaryFile temporary(file, content, mode);
  if (::rename(temporary.path().c_str(), file.c_str()) != 0) {
    throw Failure(describeErrno(file, "cannot replace"));
  }
  temporary.release();
  syncFolder(file);
}

void createFileAtomically(const std::filesystem::path& file, std::string_view content,
                          mode_t mode) {
  TemporaryFile temporary(file, content, mode);
  // link() fails when the name exists, so an existing file is never replaced.
  if (::link(temporary.path().c_str(), file.c_str()) != 0) {
    if (errno == EEXIST) throw Failure(file.string() + ": exists already; not replaced");
    throw Failure(describeErrno(file, "cannot create"));
  }
  syncFolder(file);
}

}  // namespace publisher
