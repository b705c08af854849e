#include "foundation/files.h"

// Windows has no modes, no link() and no folder flush: a file gets the access its folder hands
// down (the user's own folders are private to the user), a rename is made durable by
// MOVEFILE_WRITE_THROUGH, and a rename that must not replace is MoveFileExW without
// MOVEFILE_REPLACE_EXISTING, which fails when the name exists.
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <random>
#include <utility>

#include "file_names.h"
#include "foundation/file_descriptor.h"
#include "read_bounded.h"

namespace foundation {
namespace {

// A CRT descriptor opened by the file's wide name (so that any path works), in binary mode and
// not inherited by child processes; -1 with errno set when it cannot be opened.
int openFile(const std::filesystem::path& file, int flags) {
  int fd = -1;
  if (_wsopen_s(&fd, file.c_str(), flags | _O_BINARY | _O_NOINHERIT, _SH_DENYNO,
                _S_IREAD | _S_IWRITE) != 0) {
    return -1;
  }
  return fd;
}

bool writeAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const auto chunk = static_cast<unsigned>(std::min<std::size_t>(content.size(), 1U << 30));
    const int done = ::_write(fd, content.data(), chunk);
    if (done <= 0) return false;
    content.remove_prefix(static_cast<std::size_t>(done));
  }
  return true;
}

// "<file>: <doing>: <what Windows says about its last error>".
std::string describeLastError(const std::filesystem::path& file, std::string_view doing) {
  const DWORD error = GetLastError();
  std::array<char, 512> text{};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                error, 0, text.data(), static_cast<DWORD>(text.size()), nullptr);
  while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                        text[length - 1] == '.' || text[length - 1] == ' ')) {
    --length;
  }
  std::string reason =
      length > 0 ? std::string(text.data(), length) : "Windows error " + std::to_string(error);
  return file.string() + ": " + std::string(doing) + ": " + reason;
}

// The name of a temporary file that is removed again unless it was handed on.
class TemporaryName {
 public:
  explicit TemporaryName(std::filesystem::path path) : _path(std::move(path)) {}
  ~TemporaryName() {
    if (!_path.empty()) DeleteFileW(_path.c_str());
  }
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;

  const std::filesystem::path& name() const { return _path; }
  void release() { _path.clear(); }

 private:
  std::filesystem::path _path;
};

}  // namespace

int openForReading(const std::filesystem::path& file) {
  return openFile(file, _O_RDONLY);
}

void adviseSequentialReading(int /*fd*/) {}

Expected<FileContent, std::string> readWholeFile(const std::filesystem::path& file,
                                                 std::size_t maxBytes) {
  // A folder cannot be opened as a file here, so its kind is asked first.
  std::error_code error;
  const auto status = std::filesystem::status(file, error);
  if (status.type() == std::filesystem::file_type::not_found) return FileContent{};
  if (!error && !std::filesystem::is_regular_file(status)) {
    return file.string() + ": not a regular file";
  }
  FileDescriptor fd(openForReading(file));
  if (!fd) {
    if (errno == ENOENT) return FileContent{};
    return describeErrno(file, "cannot open");
  }
  struct _stat64 fileStatus {};
  if (::_fstat64(fd.get(), &fileStatus) != 0) return describeErrno(file, "cannot read");
  if (static_cast<std::uint64_t>(fileStatus.st_size) > maxBytes) return tooLarge(file, maxBytes);
  return readBounded(file, maxBytes, [&fd](char* data, std::size_t size) {
    return ::_read(fd.get(), data, static_cast<unsigned>(size));
  });
}

std::optional<std::string> writeFileAtomically(const std::filesystem::path& file,
                                               std::string_view content, mode_t /*mode*/,
                                               ExistingFile existing) {
  const std::filesystem::path folder = folderOf(file);
  std::random_device random;
  std::filesystem::path temporaryPath;
  FileDescriptor fd;
  // _O_EXCL never opens a name that exists; a clash with another writer's name tries again.
  for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
    temporaryPath = folder / ("." + file.filename().string() + ".tmp-" + std::to_string(random()));
    fd = FileDescriptor(openFile(temporaryPath, _O_WRONLY | _O_CREAT | _O_EXCL));
    if (!fd && errno != EEXIST) return describeErrno(file, "cannot write");
  }
  if (!fd) return describeErrno(file, "cannot write");
  TemporaryName temporary(temporaryPath);
  if (!writeAll(fd.get(), content) || ::_commit(fd.get()) != 0 || !fd.close()) {
    return describeErrno(file, "cannot write");
  }
  const bool replace = existing == ExistingFile::replace;
  const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (!MoveFileExW(temporary.name().c_str(), file.c_str(), flags)) {
    const DWORD error = GetLastError();
    if (!replace && (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)) {
      return file.string() + ": exists already; not replaced";
    }
    return describeLastError(file, replace ? "cannot replace" : "cannot create");
  }
  temporary.release();
  return std::nullopt;
}

}  // namespace foundation
