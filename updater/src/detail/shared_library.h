#pragma once

#include <string>
#include <utility>

#include "updater/expected.h"

namespace updater::detail {

// The file names under which libcurl's and libsodium's stable interfaces are loaded on this
// platform.
extern const char* const kCurlLibraryFile;
extern const char* const kSodiumLibraryFile;

// A shared library loaded the platform's way, unloaded when its owner goes unless it is kept for
// the rest of the process.
class SharedLibrary {
 public:
  // Loads `file` the platform's way; on failure, the platform's reason.
  static Expected<SharedLibrary, std::string> load(const char* file);

  SharedLibrary(SharedLibrary&& other) noexcept : _handle(std::exchange(other._handle, nullptr)) {}
  SharedLibrary& operator=(SharedLibrary&&) = delete;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  ~SharedLibrary();

  // The address of the exported `name`, or null.
  void* symbol(const char* name) const;

  // Leaves the library loaded after this owner goes, for libraries such as libcurl that keep
  // process-wide state. The addresses already taken stay valid.
  void keepForProcess() { _handle = nullptr; }

 private:
  explicit SharedLibrary(void* handle) : _handle(handle) {}
  void* _handle;
};

}  // namespace updater::detail
