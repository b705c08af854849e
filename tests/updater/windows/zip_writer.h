#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace updater::testing {

// Writes a zip holding `entries` (name as UTF-8, content) exactly as named, hostile names
// included; a name ending in "/" is a folder.
void writeZip(const std::filesystem::path& file,
              const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace updater::testing
