#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <string>

#include "file_names.h"
#include "foundation/expected.h"
#include "foundation/files.h"

namespace foundation {

// Reads an open file to its end through `readBlock(data, size)`, which returns the bytes read, 0
// at the end, or a negative count with errno set. Fails once the content would pass `maxBytes`:
// the file may have grown since it was measured.
template <typename ReadBlock>
Expected<FileContent, std::string> readBounded(const std::filesystem::path& file,
                                               std::size_t maxBytes, ReadBlock readBlock) {
  FileContent content{.exists = true};
  std::array<char, 64 * 1024> block{};
  for (;;) {
    const auto got = readBlock(block.data(), block.size());
    if (got < 0) return describeErrno(file, "cannot read");
    if (got == 0) break;
    if (content.bytes.size() + static_cast<std::size_t>(got) > maxBytes) {
      return tooLarge(file, maxBytes);
    }
    content.bytes.append(block.data(), static_cast<std::size_t>(got));
  }
  return content;
}

}  // namespace foundation
