#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "updater/expected.h"

namespace updater::detail {

// The user's folders for an application's settings and caches: $XDG_CONFIG_HOME/<id> and
// $XDG_CACHE_HOME/<id>, falling back to .config and .cache in the home folder ($HOME, else the
// one the password database gives); on Windows "settings" and "cache" in <id> under the user's
// local application data folder (%LOCALAPPDATA%). Never a shared folder such as the system's
// temporary one, where other users could plant files: without a folder of the user's own, the
// answer is why there is none.
Expected<std::filesystem::path, std::string> userConfigFolder(std::string_view applicationId);
Expected<std::filesystem::path, std::string> userCacheFolder(std::string_view applicationId);

}  // namespace updater::detail
