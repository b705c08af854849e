#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "updater/expected.h"

namespace updater::detail {

// Replaces `file` with `content` so that a reader sees the old or the new content, never a part:
// write a temporary file beside it, fsync it, rename it over, fsync the folder. Creates missing
// folders. Returns why it failed, if it did; a failure leaves the old file as it was.
[[nodiscard]] std::optional<std::string> writeFileAtomically(const std::filesystem::path& file,
                                                             std::string_view content);

// The whole file, or why it could not be read (a missing file gives std::nullopt content).
struct FileContent {
  bool exists = false;
  std::string bytes;
};
[[nodiscard]] Expected<FileContent, std::string> readWholeFile(const std::filesystem::path& file);

}  // namespace updater::detail
