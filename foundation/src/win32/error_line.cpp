#include "error_line.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace foundation {
namespace {

std::wstring widen(std::string_view text) {
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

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
  MessageBoxW(nullptr, widen(line).c_str(), nullptr, MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

}  // namespace foundation
