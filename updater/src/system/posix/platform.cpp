#include "updater/platform.h"

#include <sys/utsname.h>

#include <string>

namespace updater {

std::optional<Version> currentOsVersion() {
  utsname name{};
  if (uname(&name) != 0) return std::nullopt;
  // Kernel releases look like "6.1.0-18-amd64": the numeric part before the first '-' counts.
  const std::string release = name.release;
  return Version::parse(release.substr(0, release.find('-')));
}

}  // namespace updater
