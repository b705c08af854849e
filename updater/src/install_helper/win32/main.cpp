// The install helper: a small program the updater starts before the application exits. It waits
// for the application to end, installs the verified update and starts the new version. Its
// arguments arrive in UTF-16, whatever the system's code page, and go on in UTF-8.

#include <string>
#include <vector>

#include "foundation/library_search.h"
#include "install_helper/install_helper.h"
#include "system/win32/windows_text.h"

int wmain(int argc, wchar_t** argv) {
  foundation::loadLibrariesOnlyFromProgramAndSystemFolders();
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.push_back(updater::detail::utf8FromWide(argv[i]));
  return updater::install::runInstallHelper(arguments);
}
