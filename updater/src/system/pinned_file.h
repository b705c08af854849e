#pragma once

#include <filesystem>
#include <string>

#include "foundation/file_descriptor.h"
#include "updater/expected.h"

namespace updater::detail {

// Opens `file` for reading so that what is checked through the descriptor is what is then used:
// never through a link, and (on Windows, where a path can be renamed or written under an open
// file unless the opener forbids it) with no other process able to write, rename or delete the
// file while it is open.
[[nodiscard]] Expected<foundation::FileDescriptor, std::string> openPinnedFile(
    const std::filesystem::path& file);

}  // namespace updater::detail
