#pragma once

#include <string>

#include "updater/expected.h"

namespace updater::detail {

// The file name under which libcurl's stable interface is loaded on this platform.
extern const char* const kCurlLibraryFile;

// A shared library loaded for the rest of the process (never unloaded: libraries such as libcurl
// keep process-wide state).
class SharedLibrary {
 public:
  // Loads `file` the platform's way; on failure, the platform's reason.
  static Expected<SharedLibrary, std::string> load(const char* file);

  // The address of the exported `name`, or null.
  void* symbol(const char* name) const;

 private:
  explicit SharedLibrary(void* handle) : _handle(handle) {}
  void* _handle;
};

}  // namespace updater::detail
