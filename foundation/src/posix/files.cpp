/*
 * Reads whole files within a size limit and replaces or creates files in one step. Writing fills,
 * flushes and closes a temporary file beside the target, then gives it the final name and flushes
 * the folder, so that a reader finds the old content or the whole new one. A failure on the way
 * returns a text, and the temporary name is removed.
 */
#include "foundation/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "file_names.h"
#include "foundation/file_descriptor.h"
#include "read_bounded.h"

namespace foundation {
namespace {

bool writeAll(int fd, std::string_view content) {
  while (!content.empty()) {
    // write may take fewer bytes than offered, so the loop goes on with the rest.
    const ssize_t done = ::write(fd, content.data(), content.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    content.remove_prefix(static_cast<std::size_t>(done));
  }
  return true;
}

// The name of a temporary file that is removed again unless it was handed on.
class TemporaryName {
 public:
  explicit TemporaryName(std::string path) : _path(std::move(path)) {}
  ~TemporaryName() {
    if (!_path.empty()) ::unlink(_path.c_str());
  }
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;

  const char* name() const { return _path.c_str(); }
  void release() { _path.clear(); }

 private:
  std::string _path;
};

// A rename or link is durable only once the folder that holds the name is flushed too.
void syncFolder(const std::filesystem::path& folder) {
  FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The result is ignored: the file already has its name by now.
  if (fd) ::fsync(fd.get());
}

}  // namespace

int openForReading(const std::filesystem::path& file) {
  return ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
}

void adviseSequentialReading(int fd) {
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
}

Expected<FileContent, std::string> readWholeFile(const std::filesystem::path& file,
                                                 std::size_t maxBytes) {
  FileDescriptor fd(openForReading(file));
  if (!fd) {
    // A missing file is an answer, not an error.
    if (errno == ENOENT) return FileContent{};
    return describeErrno(file, "cannot open");
  }
  struct stat status {};
  // Asked of the descriptor, not the path, so the checks concern the very file that is read.
  if (::fstat(fd.get(), &status) != 0) return describeErrno(file, "cannot read");
  if (!S_ISREG(status.st_mode)) return file.string() + ": not a regular file";
  if (static_cast<std::uint64_t>(status.st_size) > maxBytes) return tooLarge(file, maxBytes);
  return readBounded(file, maxBytes, [&fd](char* data, std::size_t size) {
    ssize_t got = 0;
    do {
      got = ::read(fd.get(), data, size);
    } while (got < 0 && errno == EINTR);
    return got;
  });
}

std::optional<std::string> writeFileAtomically(const std::filesystem::path& file,
                                               std::string_view content, mode_t mode,
                                               ExistingFile existing) {
  const std::filesystem::path folder = folderOf(file);
  // For "a/b.txt" this is "a/.b.txt.tmp-XXXXXX", whose X's mkostemp overwrites with a unique
  // ending. It lies in the target's folder because rename and link cannot cross file systems.
  std::string pattern = (folder / ("." + file.filename().string() + ".tmp-XXXXXX")).string();
  FileDescriptor fd(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd) return describeErrno(file, "cannot write");
  TemporaryName temporary(std::move(pattern));
  // mkostemp creates the file for its owner alone; fchmod sets `mode` exactly, whatever the umask.
  if (::fchmod(fd.get(), mode) != 0) return describeErrno(file, "cannot set the permissions of");
  // Flushed before it gets its name, or a crash could leave the final name on content that never
  // reached the disk.
  if (!writeAll(fd.get(), content) || ::fsync(fd.get()) != 0 || !fd.close()) {
    return describeErrno(file, "cannot write");
  }
  if (existing == ExistingFile::replace) {
    if (::rename(temporary.name(), file.c_str()) != 0) {
      return describeErrno(file, "cannot replace");
    }
    // The rename used up the temporary name. After link() both names exist, so there the
    // destructor still has to remove the temporary one.
    temporary.release();
  } else if (::link(temporary.name(), file.c_str()) != 0) {
    // link() never replaces a name that exists, unlike rename().
    if (errno == EEXIST) return file.string() + ": exists already; not replaced";
    return describeErrno(file, "cannot create");
  }
  syncFolder(folder);
  return std::nullopt;
}

}  // namespace foundation
