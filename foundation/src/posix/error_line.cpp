/*
 * Prints to stderr with an explicit length, as a string_view need not end in a null.
 */
#include "error_line.h"

#include <cstdio>

namespace foundation {

void writeErrorLine(std::string_view line) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

}  // namespace foundation
