/*
 * Implements SharedLibrary with the POSIX dynamic loader.
 */
#include "system/shared_library.h"

#include <dlfcn.h>

namespace updater::detail {

const char* const kCurlLibraryFile = "libcurl.so.4";
const char* const kSodiumLibraryFile = "libsodium.so.23";

Expected<SharedLibrary, std::string> SharedLibrary::load(const char* file) {
  // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL keeps
  // the library's symbols from resolving references in libraries loaded later.
  void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    // dlerror() names the file.
    const char* why = dlerror();
    return "cannot load " + std::string(why != nullptr ? why : file);
  }
  return SharedLibrary(file, handle);
}

SharedLibrary::~SharedLibrary() {
  // The handle is null after a move or keepForProcess().
  if (_handle != nullptr) dlclose(_handle);
}

void* SharedLibrary::symbol(const char* name) const {
  return dlsym(_handle, name);
}

}  // namespace updater::detail
