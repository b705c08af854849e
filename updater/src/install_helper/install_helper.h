#pragma once

#include <string>
#include <vector>

namespace updater::install {

// The install helper's work, from its command line (the program's name excluded): wait for the
// program to exit, verify the download again, install it, start the new version and keep the old
// tree until the new one says it has started, else put the old tree back and start it again.
// Writes the outcome to the request's result file. Returns the process exit status.
int runInstallHelper(const std::vector<std::string>& arguments);

}  // namespace updater::install
