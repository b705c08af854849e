#include "detail/private_folder.h"

#include <windows.h>

#include <system_error>

namespace updater::detail {

// The user's own folders (%APPDATA%, %LOCALAPPDATA%) are private to the user by their access
// lists, and what is created in them inherits that. What is checked here is that no folder on
// the way is a link or junction, which could lead anywhere.
std::optional<std::string> ensurePrivateFolder(const std::filesystem::path& folder) {
  const std::filesystem::path absolute = std::filesystem::absolute(folder).lexically_normal();
  std::error_code error;
  std::filesystem::create_directories(absolute, error);
  if (error) return absolute.string() + ": cannot create: " + error.message();
  std::filesystem::path reached = absolute.root_path();
  for (const auto& part : absolute.relative_path()) {
    if (part.empty()) continue;  // the trailing separator of "a\b\"
    reached /= part;
    const DWORD attributes = GetFileAttributesW(reached.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return reached.string() + ": cannot inspect";
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return reached.string() +
             ": is a link or junction; the updater keeps its files only in folders of its own";
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return reached.string() + ": not a folder";
  }
  return std::nullopt;
}

}  // namespace updater::detail
