#pragma once

// Whole-file reads and atomic writes. A write goes to a temporary file
// beside the target, is flushed to disk and only then renamed (or linked) into place, so a reader
// sees the old content or the new, and a failure at any point leaves no partial file behind.
// Failures are values that name the file: "<file>: <what failed>: <reason>". Start with
// `readWholeFile` and `writeFileAtomically`.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/expected.h"

namespace foundation {

// "<file>: <doing>: <the reason errno gives>".
std::string describeErrno(const std::filesystem::path& file, std::string_view doing);

// Opens `file` for reading, not inherited by child processes; -1 with errno set when it cannot.
[[nodiscard]] int openForReading(const std::filesystem::path& file);

// Tells the system that the open file will be read once from start to end, where it takes such
// a hint.
void adviseSequentialReading(int fd);

struct FileContent {
  bool exists = false;
  std::string bytes;
};

// The whole regular file `file`. A missing file is no failure: it gives `exists == false`. A file
// larger than `maxBytes` is.
[[nodiscard]] Expected<FileContent, std::string> readWholeFile(
    const std::filesystem::path& file,
    std::size_t maxBytes = std::numeric_limits<std::size_t>::max());

enum class ExistingFile {
  replace,  // the new content takes the place of an existing file
  keep,     // an existing file is left alone and the write fails
};

// Writes `content` to `file` with permissions exactly `mode` (the umask does not apply; Windows
// has no modes, and the file gets the access its folder hands down). The folder must exist. Returns
// why it failed, if it did; a failure leaves any old file as it was.
[[nodiscard]] std::optional<std::string> writeFileAtomically(
    const std::filesystem::path& file, std::string_view content, mode_t mode,
    ExistingFile existing = ExistingFile::replace);

}  // namespace foundation
