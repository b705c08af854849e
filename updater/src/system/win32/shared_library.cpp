#include "system/shared_library.h"

#include <windows.h>

#include "system/win32/windows_text.h"

namespace updater::detail {

// Shipped beside the program (Windows looks in the program's folder first).
const char* const kCurlLibraryFile = "libcurl.dll";
const char* const kSodiumLibraryFile = "libsodium-23.dll";

Expected<SharedLibrary, std::string> SharedLibrary::load(const char* file) {
  HMODULE handle = LoadLibraryA(file);
  if (handle == nullptr) return windowsErrorText(GetLastError());
  return SharedLibrary(file, reinterpret_cast<void*>(handle));
}

SharedLibrary::~SharedLibrary() {
  if (_handle != nullptr) FreeLibrary(static_cast<HMODULE>(_handle));
}

void* SharedLibrary::symbol(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(_handle), name));
}

}  // namespace updater::detail
