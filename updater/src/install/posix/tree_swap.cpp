#include "updater/install/tree_swap.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "foundation/file_descriptor.h"
#include "foundation/files.h"

namespace updater::install {
namespace {

using foundation::describeErrno;

void syncFolder(const std::filesystem::path& folder) {
  foundation::FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) ::fsync(fd.get());
}

// Swaps two paths in one step (Linux renameat2 with RENAME_EXCHANGE).
std::optional<std::string> exchange(const std::filesystem::path& a,
                                    const std::filesystem::path& b) {
  if (::syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) != 0) {
    return describeErrno(a, "cannot exchange it with " + b.string());
  }
  syncFolder(a.parent_path());
  return std::nullopt;
}

// The new tree's folder is made private while it is filled; in place it must be as the old one
// was, for everyone who could use the program before.
std::optional<std::string> takeModeAndOwner(const std::filesystem::path& from,
                                            const std::filesystem::path& to) {
  struct stat old {};
  if (::stat(from.c_str(), &old) != 0) return describeErrno(from, "cannot read");
  if (::chown(to.c_str(), old.st_uid, old.st_gid) != 0) {
    return describeErrno(to, "cannot give it the owner of " + from.string());
  }
  if (::chmod(to.c_str(), old.st_mode & 07777) != 0) {
    return describeErrno(to, "cannot give it the permissions of " + from.string());
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> makeStagingTree(const TreePaths& paths, std::filesystem::path& made) {
  std::string pattern = paths.stagingPrefix().string() + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return describeErrno(pattern, "cannot create");
  made = pattern;
  return std::nullopt;
}

// The new tree first takes the name of the previous one, and then a single exchange puts it in
// place: stopped at any point, the installed path holds a whole tree, and what is beside it is
// what the next install removes.
std::optional<std::string> swapIn(const TreePaths& paths, const std::filesystem::path& newTree) {
  std::error_code error;
  std::filesystem::remove_all(paths.previous(), error);
  if (error) return "cannot remove " + paths.previous().string() + ": " + error.message();
  if (auto failed = takeModeAndOwner(paths.installed, newTree)) return failed;
  if (::rename(newTree.c_str(), paths.previous().c_str()) != 0) {
    return describeErrno(newTree, "cannot rename it to " + paths.previous().string());
  }
  if (auto failed = exchange(paths.previous(), paths.installed)) {
    // Back where the caller removes it.
    if (::rename(paths.previous().c_str(), newTree.c_str()) != 0) {
      std::filesystem::remove_all(paths.previous(), error);
    }
    return failed;
  }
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
