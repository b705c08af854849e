#pragma once

// Where the running program's file is: programs find what ships beside them (fonts, the updater's
// helpers) from it. Start with `foundation::executablePath()`.

#include <filesystem>

namespace foundation {

// The running program's own file, or an empty path when the system cannot tell.
std::filesystem::path executablePath();

}  // namespace foundation
