#include "system/private_folder.h"

#include <windows.h>

#include "system/win32/user_security.h"
#include "system/win32/windows_text.h"

namespace updater::detail {
namespace {

std::string named(const std::filesystem::path& path) {
  return utf8FromWide(path.wstring());
}

}  // namespace

// Folders the updater creates get an access list of their own that lets in this user alone
// (and is not widened by what the folder above hands down); what is created in them inherits it.
// Folders that are there already are the user's own (%LOCALAPPDATA% is private to the user). No
// folder on the way may be a link or junction, which could lead anywhere.
std::optional<std::string> ensurePrivateFolder(const std::filesystem::path& folder) {
  const std::filesystem::path absolute = std::filesystem::absolute(folder).lexically_normal();
  auto privateToUser = PrivateSecurity::forCurrentUser();
  if (!privateToUser) return named(absolute) + ": " + privateToUser.error();
  std::filesystem::path reached = absolute.root_path();
  for (const auto& part : absolute.relative_path()) {
    if (part.empty()) continue;  // the trailing separator of "a\b\"
    reached /= part;
    if (!CreateDirectoryW(reached.c_str(), privateToUser->attributes()) &&
        GetLastError() != ERROR_ALREADY_EXISTS) {
      return describeLastError(named(reached) + ": cannot create");
    }
    const DWORD attributes = GetFileAttributesW(reached.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      return describeLastError(named(reached) + ": cannot inspect");
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return named(reached) +
             ": is a link or junction; the updater keeps its files only in folders of its own";
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return named(reached) + ": not a folder";
  }
  return std::nullopt;
}

}  // namespace updater::detail
