#include "system/pinned_file.h"

#include <fcntl.h>

#include "foundation/files.h"

namespace updater::detail {

// A POSIX descriptor stays on the file it opened whatever happens to the path.
Expected<foundation::FileDescriptor, std::string> openPinnedFile(
    const std::filesystem::path& file) {
  foundation::FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return foundation::describeErrno(file, "cannot open");
  return fd;
}

}  // namespace updater::detail
