// The install helper: a small program the updater starts before the application exits. It waits
// for the application to end, installs the verified update and starts the new version.

#include "install_helper/install_helper.h"

int main(int argc, char** argv) {
  return updater::install::runInstallHelper(std::vector<std::string>(argv + 1, argv + argc));
}
