#include "system/shared_library.h"

#include <windows.h>

#include "foundation/executable_path.h"
#include "system/win32/windows_text.h"

namespace updater::detail {

// Shipped beside the program, and loaded from there only.
const char* const kCurlLibraryFile = "libcurl.dll";
const char* const kSodiumLibraryFile = "libsodium-23.dll";

Expected<SharedLibrary, std::string> SharedLibrary::load(const char* file) {
  // By its full path in the program's folder, and what it imports in turn from that folder or
  // the system's: never from the working folder or PATH, where another file of that name may
  // wait to be taken for ours.
  const std::filesystem::path path =
      foundation::executablePath().parent_path() / std::filesystem::path(wideFromUtf8(file));
  HMODULE handle = LoadLibraryExW(path.c_str(), nullptr,
                                  LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (handle == nullptr) return describeLastError("cannot load " + utf8FromWide(path.wstring()));
  return SharedLibrary(file, reinterpret_cast<void*>(handle));
}

SharedLibrary::~SharedLibrary() {
  if (_handle != nullptr) FreeLibrary(static_cast<HMODULE>(_handle));
}

void* SharedLibrary::symbol(const char* name) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(_handle), name));
}

}  // namespace updater::detail
