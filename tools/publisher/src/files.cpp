#include "files.h"

#include <cerrno>
#include <cstring>

#include "command_line.h"

namespace publisher {

std::string readFile(const std::filesystem::path& file, std::size_t maxBytes) {
  auto content = foundation::readWholeFile(file, maxBytes);
  if (!content) throw Failure(content.error());
  if (!content->exists) throw Failure(file.string() + ": cannot open: " + std::strerror(ENOENT));
  return std::move(content->bytes);
}

void writeFileAtomically(const std::filesystem::path& file, std::string_view content, mode_t mode) {
  if (auto failed = foundation::writeFileAtomically(file, content, mode)) throw Failure(*failed);
}

void createFileAtomically(const std::filesystem::path& file, std::string_view content,
                          mode_t mode) {
  if (auto failed =
          foundation::writeFileAtomically(file, content, mode, foundation::ExistingFile::keep)) {
    throw Failure(*failed);
  }
}

}  // namespace publisher
