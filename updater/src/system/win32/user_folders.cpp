#include "system/user_folders.h"

#include <shlobj.h>
#include <windows.h>

#include "system/win32/windows_text.h"

namespace updater::detail {
namespace {

using Folder = Expected<std::filesystem::path, std::string>;

// The user's local application data (%LOCALAPPDATA%) as the system has it, not as the
// environment says: a variable can point anywhere, such as a folder every user can write to.
Folder localApplicationData(std::string_view applicationId) {
  PWSTR found = nullptr;
  const HRESULT result =
      SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DEFAULT, nullptr, &found);
  if (FAILED(result)) {
    CoTaskMemFree(found);
    return "the user has no local application data folder (" +
           windowsErrorText(static_cast<DWORD>(result)) +
           "), so the updater has no folder of its own";
  }
  std::filesystem::path folder(found);
  CoTaskMemFree(found);
  return folder / wideFromUtf8(applicationId);
}

Folder under(Folder base, const wchar_t* name) {
  if (!base) return base;
  return *base / name;
}

}  // namespace

// Both live in the local (not roaming) application data: what they hold belongs to this
// computer's copy of the program (its downloads, the releases it skipped, when it last checked).
Folder userConfigFolder(std::string_view applicationId) {
  return under(localApplicationData(applicationId), L"settings");
}

Folder userCacheFolder(std::string_view applicationId) {
  return under(localApplicationData(applicationId), L"cache");
}

}  // namespace updater::detail
