/*
 * Updates the version and size that Windows lists for an installed program. It walks the subkeys
 * of the user's uninstall key and compares each one's InstallLocation with the updated tree, both
 * brought to one form first. The first match gets its two values written and ends the search.
 * Failures are silent, since nothing is returned to the caller.
 */
#include "install/uninstall_entry.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "system/win32/windows_text.h"

namespace updater::install {
namespace {

namespace fs = std::filesystem;

constexpr const wchar_t* kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Owns an open registry key and closes it when it goes out of scope. A failed open leaves it null,
// so test it before calling get(). It cannot be copied, as two owners would close the same key
// twice.
class RegistryKey {
 public:
  RegistryKey(HKEY parent, const wchar_t* name, REGSAM access) {
    if (RegOpenKeyExW(parent, name, 0, access, &_key) != ERROR_SUCCESS) _key = nullptr;
  }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey() {
    if (_key != nullptr) RegCloseKey(_key);
  }
  explicit operator bool() const { return _key != nullptr; }
  HKEY get() const { return _key; }

 private:
  HKEY _key = nullptr;
};

// A folder as Windows compares it: full, without a trailing separator, letters in any case.
std::wstring comparable(const fs::path& folder) {
  // "C:/Apps/Tool/" becomes "C:\Apps\Tool". The limit of 3 keeps the separator of a drive root:
  // "C:\" without it would mean the current folder on that drive.
  std::wstring text = folder.lexically_normal().make_preferred().wstring();
  while (text.size() > 3 && text.ends_with(L'\\')) text.pop_back();
  return text;
}

// The last argument, TRUE, ignores case, and the ordinal comparison does not depend on the user's
// language.
bool sameFolder(const std::wstring& left, const std::wstring& right) {
  return CompareStringOrdinal(left.data(), static_cast<int>(left.size()), right.data(),
                              static_cast<int>(right.size()), TRUE) == CSTR_EQUAL;
}

// Gives an empty string when the value is absent, is not REG_SZ or does not fit the buffer; the
// caller skips such entries.
std::wstring installLocationOf(HKEY entry) {
  std::wstring value(32768, L'\0');
  DWORD bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  DWORD type = 0;
  if (RegQueryValueExW(entry, L"InstallLocation", nullptr, &type,
                       reinterpret_cast<BYTE*>(value.data()), &bytes) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return {};
  }
  // The byte count includes any terminator stored with the value, and a stored string may have
  // none or several, so trailing nulls are trimmed before comparing.
  value.resize(bytes / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  return value;
}

// What the tree takes on disk, in KiB, as Settings shows an entry's size.
DWORD sizeInKibibytes(const fs::path& tree) {
  std::uintmax_t bytes = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator it(tree, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code ignored;
    if (it->is_regular_file(ignored)) bytes += it->file_size(ignored);
  }
  // Rounds up, so 1 byte gives 1 and 1025 bytes give 2, and caps the result at what a DWORD holds.
  return static_cast<DWORD>(std::min<std::uintmax_t>((bytes + 1023) / 1024, MAXDWORD));
}

}  // namespace

void recordInstalledVersion(const fs::path& tree, const std::string& version) {
  // A program too old to hand its helper the release's version leaves the entry as it is.
  if (version.empty()) return;
  const RegistryKey uninstall(HKEY_CURRENT_USER, kUninstallKey, KEY_READ);
  if (!uninstall) return;
  const std::wstring wanted = comparable(tree);
  std::wstring name(256, L'\0');
  for (DWORD index = 0;; ++index) {
    // Set anew on each pass, because the call replaces the buffer's capacity with the length of
    // the name it found.
    DWORD length = static_cast<DWORD>(name.size());
    const LSTATUS status = RegEnumKeyExW(uninstall.get(), index, name.data(), &length, nullptr,
                                         nullptr, nullptr, nullptr);
    if (status == ERROR_MORE_DATA) continue;  // longer than any key name may be: not ours
    if (status != ERROR_SUCCESS) return;
    // The parent is open for reading only; the right to set values is asked for on each entry, and
    // one that refuses it is skipped.
    const RegistryKey entry(uninstall.get(), name.substr(0, length).c_str(),
                            KEY_QUERY_VALUE | KEY_SET_VALUE);
    if (!entry) continue;
    const std::wstring location = installLocationOf(entry.get());
    if (location.empty() || !sameFolder(comparable(location), wanted)) continue;
    const std::wstring displayVersion = detail::wideFromUtf8(version);
    // The size is in bytes and counts the terminating null, which REG_SZ data should include.
    RegSetValueExW(entry.get(), L"DisplayVersion", 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(displayVersion.c_str()),
                   static_cast<DWORD>((displayVersion.size() + 1) * sizeof(wchar_t)));
    const DWORD size = sizeInKibibytes(tree);
    RegSetValueExW(entry.get(), L"EstimatedSize", 0, REG_DWORD,
                   reinterpret_cast<const BYTE*>(&size), sizeof(size));
    return;
  }
}

}  // namespace updater::install
