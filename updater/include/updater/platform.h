#pragma once

// The platform this program runs on, in the feed's names, and the system's version. Start with
// `currentPlatform()`.

#include <optional>
#include <string>

#include "updater/version.h"

namespace updater {

struct Platform {
  std::string os;
  std::string arch;
};

// The platform this program was built for, in the feed's names ("linux"/"windows",
// "x86_64"/"arm64").
Platform currentPlatform();
// The running system's version for minimum-OS checks, when it can be found.
std::optional<Version> currentOsVersion();

}  // namespace updater
