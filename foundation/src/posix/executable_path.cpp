/*
 * Finds the running program through the /proc/self/exe link; an empty path means that the link
 * could not be read.
 */
#include "foundation/executable_path.h"

namespace foundation {

std::filesystem::path executablePath() {
  std::error_code error;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : self;
}

}  // namespace foundation
