#pragma once

#include <filesystem>

namespace foundation {

// The running program's own file, or an empty path when the system cannot tell.
std::filesystem::path executablePath();

}  // namespace foundation
