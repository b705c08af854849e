#include "error_line.h"

#include <windows.h>

#include <cstdio>
#include <string>

#include "foundation/system/win32/windows_text.h"

namespace foundation {
namespace {

// A program of the windows subsystem started from the desktop (not from a console, not with its
// output redirected) has no standard error handle.
bool hasStandardError() {
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
         GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void writeErrorLine(std::string_view line) {
  if (hasStandardError()) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stderr);
    return;
  }
  MessageBoxW(nullptr, wideFromUtf8(line).c_str(), nullptr,
              MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace foundation
