#include "install/uninstall_entry.h"

namespace updater::install {

// Package managers keep their own records, and an unpacked archive has none.
void recordInstalledVersion(const std::filesystem::path&, const std::string&) {}

}  // namespace updater::install
