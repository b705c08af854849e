/*
 * Builds the error texts and folder names that the file functions share.
 */
#include "foundation/files.h"

#include <cerrno>
#include <cstring>

#include "file_names.h"

namespace foundation {

// Reads errno, so it belongs directly after the call that failed.
std::string describeErrno(const std::filesystem::path& file, std::string_view doing) {
  return file.string() + ": " + std::string(doing) + ": " + std::strerror(errno);
}

std::filesystem::path folderOf(const std::filesystem::path& file) {
  return file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
}

std::string tooLarge(const std::filesystem::path& file, std::size_t maxBytes) {
  return file.string() + ": larger than " + std::to_string(maxBytes) + " bytes";
}

}  // namespace foundation
