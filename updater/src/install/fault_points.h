#pragma once

#include <string_view>

namespace updater::install {

// A seam for tests of interrupted installs: when UPDATER_INSTALL_FAULT names this point, the
// process kills itself here, as a power cut or a killed process would stop it. When
// UPDATER_INSTALL_STOP names it (POSIX), the process stops itself here until it is continued, so
// that a test can change the world around it in between.
void faultPoint(std::string_view name);

}  // namespace updater::install
