#pragma once

#include <string_view>

namespace foundation {

// Tells the user of one failure, as one line. On POSIX it goes to stderr. On Windows a program
// started from the desktop has no stderr to write to: there the line is shown in a message box
// instead, so that a failure is never silent.
void writeErrorLine(std::string_view line);

}  // namespace foundation
