#include "updater/install/tree_swap.h"

#include <windows.h>

#include <random>

#include "foundation/executable_path.h"
#include "install/fault_points.h"
#include "system/win32/command_line.h"
#include "system/win32/user_security.h"
#include "system/win32/windows_text.h"

namespace updater::install {
namespace {

using detail::utf8FromWide;

std::string named(const std::filesystem::path& path) {
  return utf8FromWide(path.wstring());
}

// Each rename is one step of the file system, written through before it returns.
std::optional<std::string> moveAtomically(const std::filesystem::path& from,
                                          const std::filesystem::path& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return std::nullopt;
  return detail::describeLastError("cannot rename " + named(from) + " to " + named(to));
}

constexpr const wchar_t* kRunOnceKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// The logon entry that recovers the tree: "!" keeps it until the command has succeeded.
std::wstring recoveryEntryName(const TreePaths& paths) {
  return L"!Update recovery " + paths.installed.wstring();
}

// Until the swap is committed or rolled back, the user's next logon runs this helper (which
// never runs from the installed tree on Windows) to put the previous tree back, should the power
// fail between the two renames.
std::optional<std::string> arrangeRecoveryAtLogon(const TreePaths& paths) {
  const std::wstring command = detail::windowsCommandLine(foundation::executablePath(),
                                                          {"--recover", named(paths.installed)});
  const std::wstring name = recoveryEntryName(paths);
  const auto bytes = static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));
  const LSTATUS status =
      RegSetKeyValueW(HKEY_CURRENT_USER, kRunOnceKey, name.c_str(), REG_SZ, command.c_str(), bytes);
  if (status == ERROR_SUCCESS) return std::nullopt;
  return "cannot arrange the recovery of " + named(paths.installed) +
         " at the next logon: " + detail::windowsErrorText(static_cast<DWORD>(status));
}

void dropRecoveryAtLogon(const TreePaths& paths) {
  RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunOnceKey, recoveryEntryName(paths).c_str());
}

bool isThere(const std::filesystem::path& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

std::optional<std::string> makeStagingTree(const TreePaths& paths, std::filesystem::path& made) {
  auto privateToUser = detail::PrivateSecurity::forCurrentUser();
  if (!privateToUser) return privateToUser.error();
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix;
    for (int i = 0; i < 6; ++i) suffix += kLetters[random() % (sizeof kLetters - 1)];
    std::filesystem::path candidate = paths.stagingPrefix();
    candidate += std::filesystem::path(suffix);
    // Fails on a name that exists: the folder is this install's alone.
    if (CreateDirectoryW(candidate.c_str(), privateToUser->attributes())) {
      made = candidate;
      return std::nullopt;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      return detail::describeLastError("cannot create " + named(candidate));
    }
  }
  return "cannot create a folder beside " + named(paths.installed);
}

std::optional<std::string> swapIn(const TreePaths& paths, const std::filesystem::path& newTree) {
  std::error_code error;
  std::filesystem::remove_all(paths.previous(), error);
  if (error) return "cannot remove " + named(paths.previous()) + ": " + error.message();
  if (auto failed = arrangeRecoveryAtLogon(paths)) return failed;
  // Fails, changing nothing, while any file in the tree is in use.
  if (auto failed = moveAtomically(paths.installed, paths.previous())) {
    dropRecoveryAtLogon(paths);
    return failed;
  }
  faultPoint("between-renames");
  if (auto failed = moveAtomically(newTree, paths.installed)) {
    if (auto restored = moveAtomically(paths.previous(), paths.installed))
      return *failed + "; " + *restored;
    dropRecoveryAtLogon(paths);
    return failed;
  }
  return std::nullopt;
}

std::optional<std::string> rollBack(const TreePaths& paths) {
  // The failed tree is moved aside first: a folder cannot replace one that has anything in it.
  std::filesystem::path failedTree = paths.stagingPrefix();
  failedTree += std::filesystem::path("failed");
  std::error_code ignored;
  std::filesystem::remove_all(failedTree, ignored);
  if (auto failed = moveAtomically(paths.installed, failedTree)) return failed;
  if (auto failed = moveAtomically(paths.previous(), paths.installed)) {
    if (moveAtomically(failedTree, paths.installed))
      return *failed + "; the new tree is left in place";
    return failed;
  }
  dropRecoveryAtLogon(paths);
  std::filesystem::remove_all(failedTree, ignored);
  return std::nullopt;
}

void commit(const TreePaths& paths) {
  dropRecoveryAtLogon(paths);
  std::error_code ignored;
  std::filesystem::remove_all(paths.previous(), ignored);
}

std::optional<std::string> recoverInterruptedSwap(const TreePaths& paths) {
  if (isThere(paths.installed) || !isThere(paths.previous())) return std::nullopt;
  if (auto failed = moveAtomically(paths.previous(), paths.installed)) return failed;
  dropRecoveryAtLogon(paths);
  return std::nullopt;
}

}  // namespace updater::install
