#pragma once

// Windows starts a program with one command line, which the program's C runtime (or
// CommandLineToArgvW) splits into arguments again. Each argument is quoted so that it comes back
// exactly as given, whatever it holds: spaces, tabs, quotes, backslashes before quotes or at the
// end, nothing at all.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

// One argument as it must stand on a command line.
std::wstring quotedArgument(std::wstring_view argument);

// The whole command line: the program (quoted; its name is read without escapes, and a Windows
// path cannot hold a quote), then each argument, given in UTF-8.
std::wstring windowsCommandLine(const std::filesystem::path& program,
                                const std::vector<std::string>& arguments);

}  // namespace foundation
