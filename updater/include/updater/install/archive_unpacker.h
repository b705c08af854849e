#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace updater::install {

// Unpacks a release archive (tar, compressed or not, or zip) into `folder`, which must exist and
// be empty. Every entry is checked before anything is written for it: no absolute path, no `..`,
// no path through a link, links only to places inside the folder, no device files, pipes or
// sockets. Files are written without set-user-id bits and flushed to disk. Returns why it
// failed, naming the entry; the folder may then hold a part and is the caller's to remove.
[[nodiscard]] std::optional<std::string> unpackArchive(const std::filesystem::path& archive,
                                                       const std::filesystem::path& folder);

}  // namespace updater::install
