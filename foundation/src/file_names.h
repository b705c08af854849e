#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace foundation {

// The folder that holds `file` ("." for a bare name).
std::filesystem::path folderOf(const std::filesystem::path& file);

// "<file>: larger than <maxBytes> bytes".
std::string tooLarge(const std::filesystem::path& file, std::size_t maxBytes);

}  // namespace foundation
