/*
 * Reads whole files and replaces files in one step through POSIX calls, reporting failed calls as
 * text. New content goes to a temporary file, which takes the target's name only after its bytes
 * are flushed, so each step must succeed before the next starts.
 */
#include "detail/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "detail/file_descriptor.h"

namespace updater::detail {
namespace {

// Reads errno, so it must run before another call can change it; the messages below are built
// before discard unlinks the file.
std::string failure(std::string_view what, const std::filesystem::path& file) {
  return std::string(what) + " " + file.string() + ": " + std::strerror(errno);
}

// write may take only part: of 10 bytes it may accept 4, and the loop goes on with the other 6. A
// result of 0 counts as failure, or the loop could spin.
bool writeAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t done = ::write(fd, content.data(), content.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    content.remove_prefix(static_cast<std::size_t>(done));
  }
  return true;
}

}  // namespace

std::optional<std::string> writeFileAtomically(const std::filesystem::path& file,
                                               std::string_view content) {
  const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return "cannot create " + folder.string() + ": " + error.message();

  // Beside the target because rename cannot cross file systems. mkstemp fills in the X's in place,
  // so this string then names the real file.
  std::string temporary = (folder / (file.filename().string() + ".tmp-XXXXXX")).string();
  FileDescriptor fd(::mkstemp(temporary.data()));
  if (!fd) return failure("cannot create a temporary file in", folder);
  auto discard = [&](std::string reason) {
    ::unlink(temporary.c_str());
    return reason;
  };
  if (!writeAll(fd.get(), content)) return discard(failure("cannot write", temporary));
  if (::fsync(fd.get()) != 0) return discard(failure("cannot flush", temporary));
  if (!fd.close()) return discard(failure("cannot close", temporary));
  if (::rename(temporary.c_str(), file.c_str()) != 0)
    return discard(failure("cannot replace", file));

  // The rename is durable only once the folder's entry is on disk too.
  FileDescriptor folderFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folderFd) ::fsync(folderFd.get());
  return std::nullopt;
}

Expected<FileContent, std::string> readWholeFile(const std::filesystem::path& file) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    // A missing file is a normal answer, with exists left false.
    if (errno == ENOENT) return FileContent{};
    return failure("cannot open", file);
  }
  FileContent content;
  content.exists = true;
  char block[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd.get(), block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return failure("cannot read", file);
    if (got == 0) break;
    content.bytes.append(block, static_cast<std::size_t>(got));
  }
  return content;
}

}  // namespace updater::detail
