#include "system/private_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/file_descriptor.h"
#include "foundation/files.h"

namespace updater::detail {
namespace {

using foundation::describeErrno;
using foundation::FileDescriptor;

bool trustedOwner(uid_t owner) {
  return owner == ::geteuid() || owner == 0;
}

std::string ownedBySomeoneElse(const std::filesystem::path& path, uid_t owner) {
  return path.string() + ": belongs to user " + std::to_string(owner) +
         ", not to this user; the updater keeps its files only in folders of its own";
}

// Opens the folder `name` in `parent` for finding the next one (O_PATH needs no read
// permission), creating it first when it is missing. A link is followed only when it belongs to
// this user or to the system: anyone else's link could lead anywhere.
foundation::Expected<FileDescriptor, std::string> openStep(int parent, const std::string& name,
                                                           const std::filesystem::path& path) {
  constexpr int kFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  FileDescriptor step(::openat(parent, name.c_str(), kFlags | O_NOFOLLOW));
  if (!step && errno == ENOENT) {
    if (::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
      return describeErrno(path, "cannot create");
    }
    step = FileDescriptor(::openat(parent, name.c_str(), kFlags | O_NOFOLLOW));
  }
  if (!step && (errno == ELOOP || errno == ENOTDIR)) {
    struct stat link {};
    if (::fstatat(parent, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode)) {
      if (!trustedOwner(link.st_uid)) return ownedBySomeoneElse(path, link.st_uid);
      step = FileDescriptor(::openat(parent, name.c_str(), kFlags));
    }
  }
  if (!step) return describeErrno(path, "cannot open the folder");
  return step;
}

}  // namespace

std::optional<std::string> ensurePrivateFolder(const std::filesystem::path& folder) {
  const std::filesystem::path absolute = std::filesystem::absolute(folder).lexically_normal();
  FileDescriptor current(::open(absolute.root_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!current) return describeErrno(absolute.root_path(), "cannot open the folder");
  std::filesystem::path reached = absolute.root_path();
  struct stat status {};
  for (const auto& part : absolute.relative_path()) {
    if (part.empty()) continue;  // the trailing separator of "a/b/"
    reached /= part;
    auto next = openStep(current.get(), part.string(), reached);
    if (!next) return next.error();
    current = std::move(*next);
    if (::fstat(current.get(), &status) != 0) return describeErrno(reached, "cannot inspect");
    if (!trustedOwner(status.st_uid)) return ownedBySomeoneElse(reached, status.st_uid);
  }
  // The system's folders may hold the updater's, but the updater's own folder is this user's.
  if (status.st_uid != ::geteuid()) return ownedBySomeoneElse(reached, status.st_uid);
  return std::nullopt;
}

}  // namespace updater::detail
