#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "updater/expected.h"

namespace updater::install {

enum class Relocation { notNeeded, continuedElsewhere };

// Windows renames no folder while a program started from it runs: an install helper started from
// inside the tree it replaces copies itself, with the libraries it loaded from there, into a fresh
// folder of its own in `elsewhere` (the user's cache), starts that copy with the same `arguments`
// and `handles` handed down, and ends: continuedElsewhere. A helper outside the tree, and every
// helper on POSIX, where a running program's tree can be exchanged, goes on: notNeeded.
[[nodiscard]] Expected<Relocation, std::string> continueOutsideTree(
    const std::filesystem::path& tree, const std::filesystem::path& elsewhere,
    const std::vector<std::string>& arguments, const std::vector<std::intptr_t>& handles);

}  // namespace updater::install
