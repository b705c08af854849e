// The program of the installed trees the Windows install tests make: it reports which version
// started and where, and says it has started as the updater's programs do.
//
// It reads its version from VERSION beside it and appends "<version>|<working folder>" as a line
// to the file UPDATER_TEST_RAN names. Version "broken" ends at once with status 3, as a release
// that cannot start would. Otherwise, when UPDATER_HEALTH_MARKER names a file, it writes it
// (status 4 if it cannot) and runs on until the install helper has taken it away (at most 30 s),
// so that it is still running when the helper sees the mark.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "foundation/executable_path.h"
#include "system/win32/windows_text.h"

int wmain() {
  namespace fs = std::filesystem;
  using updater::detail::utf8FromWide;
  std::ifstream versionFile(foundation::executablePath().parent_path() / L"VERSION");
  std::stringstream version;
  version << versionFile.rdbuf();
  if (const wchar_t* ran = _wgetenv(L"UPDATER_TEST_RAN")) {
    std::ofstream log(ran, std::ios::app | std::ios::binary);
    log << version.str() << '|' << utf8FromWide(fs::current_path().wstring()) << '\n';
  }
  if (version.str() == "broken") return 3;
  const wchar_t* marker = _wgetenv(L"UPDATER_HEALTH_MARKER");
  if (marker == nullptr || marker[0] == L'\0') return 0;
  // Written beside and renamed into place, as the updater's programs do: the helper removes the
  // mark as soon as it sees it, which a file still open for writing would refuse.
  const fs::path writing = fs::path(marker) += L".writing";
  std::ofstream(writing) << "started\n";
  if (!MoveFileExW(writing.c_str(), marker, MOVEFILE_REPLACE_EXISTING)) return 4;
  for (int i = 0; i < 300 && fs::exists(marker); ++i) Sleep(100);
  return 0;
}
