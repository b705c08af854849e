#include "updater/install/tree_swap.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "foundation/file_descriptor.h"
#include "install/fault_points.h"
#include "install/posix/system_error.h"

namespace updater::install {
namespace {

void syncFolder(const std::filesystem::path& folder) {
  foundation::FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

// Swaps two paths in one step (Linux renameat2 with RENAME_EXCHANGE).
std::optional<std::string> exchange(const std::filesystem::path& a,
                                    const std::filesystem::path& b) {
  if (::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
    return systemError("cannot exchange " + a.string() + " and " + b.string());
  }
  syncFolder(a.parent_path());
  return std::nullopt;
}

// The new tree's folder is made private while it is filled; in place it must be as the old one
// was, for everyone who could use the program before.
std::optional<std::string> takeModeAndOwner(const std::filesystem::path& from,
                                            const std::filesystem::path& to) {
  struct stat old {};
  if (::stat(from.c_str(), &old) != 0) return systemError("cannot read " + from.string());
  if (::chown(to.c_str(), old.st_uid, old.st_gid) != 0) {
    return systemError("cannot give " + to.string() + " the owner of " + from.string());
  }
  if (::chmod(to.c_str(), old.st_mode & 07777) != 0) {
    return systemError("cannot give " + to.string() + " the permissions of " + from.string());
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> makeStagingTree(const TreePaths& paths, std::filesystem::path& made) {
  std::string pattern = paths.stagingPrefix().string() + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return systemError("cannot create " + pattern);
  made = pattern;
  return std::nullopt;
}

std::optional<std::string> swapIn(const TreePaths& paths, const std::filesystem::path& newTree) {
  std::error_code error;
  std::filesystem::remove_all(paths.previous(), error);
  if (error) return "cannot remove " + paths.previous().string() + ": " + error.message();
  if (auto failed = takeModeAndOwner(paths.installed, newTree)) return failed;
  if (auto failed = exchange(newTree, paths.installed)) return failed;
  faultPoint("after-exchange");
  // The old tree now sits at the staging name; it becomes the previous tree.
  if (::rename(newTree.c_str(), paths.previous().c_str()) != 0) {
    return systemError("cannot keep the previous tree as " + paths.previous().string());
  }
  syncFolder(paths.installed.parent_path());
  return std::nullopt;
}

std::optional<std::string> rollBack(const TreePaths& paths) {
  if (auto failed = exchange(paths.previous(), paths.installed)) return failed;
  std::error_code ignored;
  std::filesystem::remove_all(paths.previous(), ignored);
  return std::nullopt;
}

void commit(const TreePaths& paths) {
  std::error_code ignored;
  std::filesystem::remove_all(paths.previous(), ignored);
  syncFolder(paths.installed.parent_path());
}

// An exchange is one step: a swap is never found half done.
std::optional<std::string> recoverInterruptedSwap(const TreePaths& /*paths*/) {
  return std::nullopt;
}

}  // namespace updater::install
