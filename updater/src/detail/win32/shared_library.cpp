/*
 * Loads a DLL and looks up its exports through the Windows API, turning a failed load into the
 * system's own message.
 */
#include "detail/shared_library.h"

#include <windows.h>

#include <array>

namespace updater::detail {

// Shipped beside the program (Windows looks in the program's folder first).
const char* const kCurlLibraryFile = "libcurl.dll";

Expected<SharedLibrary, std::string> SharedLibrary::load(const char* file) {
  HMODULE handle = LoadLibraryA(file);
  if (handle == nullptr) {
    // Read first, because later Windows calls can overwrite it.
    const DWORD error = GetLastError();
    std::array<char, 512> text{};
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                       0, text.data(), static_cast<DWORD>(text.size()), nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
    // FormatMessageA returns 0 when it has no text for the code, so the number is given instead.
    if (length == 0) return "Windows error " + std::to_string(error);
    return std::string(text.data(), length);
  }
  return SharedLibrary(reinterpret_cast<void*>(handle));
}

void* SharedLibrary::symbol(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(_handle), name));
}

}  // namespace updater::detail
