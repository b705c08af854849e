/*
 * Finds the user's own configuration and cache folders on POSIX systems and appends the
 * application id. It only computes paths and creates nothing; when no base folder can be found,
 * the reason is passed through to the caller.
 */
#include "system/user_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace updater::detail {
namespace {

using Folder = Expected<std::filesystem::path, std::string>;

std::filesystem::path fromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  // Relative paths are invalid in these variables and are ignored.
  if (value == nullptr || value[0] == '\0' || !std::filesystem::path(value).is_absolute())
    return {};
  return value;
}

// The home folder the system has on record for this user, or none.
std::filesystem::path homeFromPasswordDatabase() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it has no fixed limit, hence the fallback size. Either size is only a
  // first guess, since the loop below doubles the buffer while the entry does not fit.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  // Null covers both a user without an entry and a failed lookup.
  if (found == nullptr || found->pw_dir == nullptr) return {};
  std::filesystem::path home(found->pw_dir);
  return home.is_absolute() ? home : std::filesystem::path();
}

// The first absolute path wins. With XDG_CONFIG_HOME set to "conf" and HOME to "/home/u", the
// relative value is skipped and the result is "/home/u/.config".
Folder baseFolder(const char* variable, const char* homeRelative) {
  if (auto folder = fromEnvironment(variable); !folder.empty()) return folder;
  if (auto home = fromEnvironment("HOME"); !home.empty()) return home / homeRelative;
  if (auto home = homeFromPasswordDatabase(); !home.empty()) return home / homeRelative;
  return std::string("HOME is not set and the password database has no home folder for user ") +
         std::to_string(::geteuid()) + ", so the updater has no folder of its own";
}

Folder appended(Folder base, std::string_view applicationId) {
  if (!base) return base;
  return *base / applicationId;
}

}  // namespace

Folder userConfigFolder(std::string_view applicationId) {
  return appended(baseFolder("XDG_CONFIG_HOME", ".config"), applicationId);
}

Folder userCacheFolder(std::string_view applicationId) {
  return appended(baseFolder("XDG_CACHE_HOME", ".cache"), applicationId);
}

}  // namespace updater::detail
