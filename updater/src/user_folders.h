#pragma once

#include <filesystem>
#include <string_view>

namespace updater::detail {

// The user's folders for an application's settings and caches: $XDG_CONFIG_HOME/<id> and
// $XDG_CACHE_HOME/<id> (falling back to ~/.config and ~/.cache), or %APPDATA% and %LOCALAPPDATA%
// on Windows.
std::filesystem::path userConfigFolder(std::string_view applicationId);
std::filesystem::path userCacheFolder(std::string_view applicationId);

}  // namespace updater::detail
