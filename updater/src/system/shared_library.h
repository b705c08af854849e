#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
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
  // Loads `file` the platform's way (on Windows from the program's folder only); on failure, a
  // sentence that names the file and gives the system's reason.
  static Expected<SharedLibrary, std::string> load(const char* file);

  SharedLibrary(SharedLibrary&& other) noexcept
      : _file(other._file), _handle(std::exchange(other._handle, nullptr)) {}
  SharedLibrary& operator=(SharedLibrary&&) = delete;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  ~SharedLibrary();

  // The address of the exported `name`, or null.
  void* symbol(const char* name) const;

  // Sets `function` to the exported function `name`. When there is none, throws
  // std::runtime_error saying which file lacks it, followed by `why` that matters.
  template <typename Function>
  void resolve(const char* name, Function& function, std::string_view why) const {
    void* found = symbol(name);
    if (found == nullptr) {
      throw std::runtime_error(std::string(_file) + " has no " + name + ": " + std::string(why));
    }
    function = reinterpret_cast<Function>(found);
  }

  // Leaves the library loaded after this owner goes, for libraries such as libcurl that keep
  // process-wide state. The addresses already taken stay valid.
  void keepForProcess() { _handle = nullptr; }

 private:
  SharedLibrary(const char* file, void* handle) : _file(file), _handle(handle) {}
  const char* _file;
  void* _handle;
};

}  // namespace updater::detail
