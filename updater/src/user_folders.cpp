/*
 * Finds the user's base folder for settings or caches and appends the application's id; it creates
 * nothing on disk. The variables are read again at each call.
 */
#include "user_folders.h"

#include <cstdlib>

namespace updater::detail {
namespace {

// An empty path means "not usable", which lets baseFolder move on to its next choice.
std::filesystem::path fromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  // Relative paths are invalid in these variables and are ignored.
  if (value == nullptr || value[0] == '\0' || !std::filesystem::path(value).is_absolute())
    return {};
  return value;
}

std::filesystem::path baseFolder(const char* variable, const char* windowsVariable,
                                 const char* homeRelative) {
#if defined(_WIN32)
  (void)variable;
  (void)homeRelative;
  if (auto folder = fromEnvironment(windowsVariable); !folder.empty()) return folder;
  return std::filesystem::temp_directory_path();
#else
  (void)windowsVariable;
  if (auto folder = fromEnvironment(variable); !folder.empty()) return folder;
  // With HOME=/home/user and no usable variable, settings go to /home/user/.config/<id>.
  if (auto home = fromEnvironment("HOME"); !home.empty()) return home / homeRelative;
  return std::filesystem::temp_directory_path();
#endif
}

}  // namespace

std::filesystem::path userConfigFolder(std::string_view applicationId) {
  // The id must be a relative name: appending an absolute path would replace the base folder.
  return baseFolder("XDG_CONFIG_HOME", "APPDATA", ".config") / applicationId;
}

std::filesystem::path userCacheFolder(std::string_view applicationId) {
  return baseFolder("XDG_CACHE_HOME", "LOCALAPPDATA", ".cache") / applicationId;
}

}  // namespace updater::detail
