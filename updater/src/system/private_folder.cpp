/*
 * Checks the folder before writing, so a folder that fails the check gets no file and the caller
 * gets the reason.
 */
#include "system/private_folder.h"

#include "foundation/files.h"

namespace updater::detail {

std::optional<std::string> writePrivateFile(const std::filesystem::path& file,
                                            std::string_view content) {
  // A bare file name has an empty parent, so the working folder is checked.
  if (auto unsafe = ensurePrivateFolder(file.parent_path().empty() ? "." : file.parent_path())) {
    return unsafe;
  }
  return foundation::writeFileAtomically(file, content, 0600);
}

}  // namespace updater::detail
