#pragma once

#include <string_view>

namespace updater::install {

// A seam for tests of interrupted installs: when UPDATER_INSTALL_FAULT names this point, the
// process kills itself here, as a power cut or a killed process would stop it. When
// UPDATER_INSTALL_STOP names it (POSIX), the process stops itself here until it is continued, so
// that a test can change the world around it in between. When UPDATER_INSTALL_THROW names it, an
// exception is thrown here, as from a fault nobody foresaw.
void faultPoint(std::string_view name);

// How the process ends or stops at a point, per system (posix/ and win32/fault_points.cpp).
[[noreturn]] void endAtOnce();
void stopUntilContinued();

}  // namespace updater::install
