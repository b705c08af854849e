#pragma once

#include <string>
#include <vector>

namespace updater::testing {

// Names Windows reads as something else: a device, a stream of another file, another entry's
// name. A release for Windows that holds one is refused, by the installer on Windows and by the
// publisher for Windows alike, for the reason given; on Linux they are ordinary names.
struct WindowsTrap {
  const char* why;
  // The entries of one archive, which together make the trap.
  std::vector<std::string> names;
  // Found in the refusal.
  const char* reason;
};

const std::vector<WindowsTrap>& windowsTraps();

}  // namespace updater::testing
