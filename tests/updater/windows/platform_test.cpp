// The updater's Windows platform layer, run under Wine: command lines as a real child's C runtime
// and CommandLineToArgvW read them, the user's folders, folders private to the user, files
// nobody can swap while they are in use, the install lock, and waiting for a process by its
// handle. Paths hold non-ASCII names throughout, as a user's name may.

#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "foundation/executable_path.h"
#include "system/child_process.h"
#include "system/pinned_file.h"
#include "system/private_folder.h"
#include "system/user_folders.h"
#include "system/win32/command_line.h"
#include "system/win32/user_security.h"
#include "system/win32/windows_text.h"
#include "temporary_folder.h"
#include "updater/install/install_lock.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using detail::ChildProcess;
using detail::utf8FromWide;
using detail::wideFromUtf8;

// A folder name no ANSI code page holds whole.
const fs::path kUnicodeName = wideFromUtf8("Zoë Ünïcødé 用户");

fs::path probe() {
  return foundation::executablePath().parent_path() / L"updater_platform_probe.exe";
}

// Runs the probe to its end; its exit status.
int runProbe(const fs::path& program, const std::vector<std::string>& arguments,
             const detail::ChildOptions& options = {}) {
  auto child = ChildProcess::start(program, arguments, options);
  if (!child) {
    ADD_FAILURE() << child.error();
    return -1;
  }
  return child->waitFor(60s).value_or(-2);
}

std::string readAll(const fs::path& file) {
  return testing::readFile(file);
}

// Arguments that a naive quoting gets wrong, each alone and all together.
const std::vector<std::string> kHostileArguments{
    "",
    " ",
    "plain",
    "two words",
    "\t",
    "tab\tinside",
    "\"",
    "\"\"",
    "say \"hi\"",
    "\\",
    "\\\\",
    "ends in a backslash\\",
    "ends\\in\\two\\\\",
    "C:\\Program Files\\Counter Demo\\",
    "\\\"",
    "a\\\"b",
    "a\\\\\"b",
    "\\\\server\\share\\",
    "\"C:\\quoted\\\"",
    "new\nline",
    "%PATH% ^& | < > ( ) !",
    "'single'",
    "--option=with space",
    "*?[]",
    "Zoë \"用户\" \\",
};

std::string utf8Path(const fs::path& path) {
  return utf8FromWide(path.wstring());
}

TEST(WindowsCommandLine, commandLineToArgvWReadsBackEveryArgument) {
  const fs::path program = L"C:\\Program Files\\Counter Demo\\bin\\counter_demo.exe";
  const std::wstring line = detail::windowsCommandLine(program, kHostileArguments);
  int count = 0;
  LPWSTR* parsed = CommandLineToArgvW(line.c_str(), &count);
  ASSERT_NE(nullptr, parsed);
  std::vector<std::string> back;
  for (int i = 1; i < count; ++i) back.push_back(utf8FromWide(parsed[i]));
  const std::wstring programBack = count > 0 ? parsed[0] : L"";
  LocalFree(parsed);
  EXPECT_EQ(program.wstring(), programBack);
  EXPECT_EQ(kHostileArguments, back);
  for (const std::string& argument : kHostileArguments) {
    int one = 0;
    LPWSTR* alone =
        CommandLineToArgvW(detail::windowsCommandLine(program, {argument}).c_str(), &one);
    ASSERT_EQ(2, one) << argument;
    EXPECT_EQ(argument, utf8FromWide(alone[1]));
    LocalFree(alone);
  }
}

TEST(WindowsCommandLine, aRealChildReceivesEveryArgumentExactly) {
  testing::TemporaryFolder folder;
  // The program itself in a folder with spaces and non-ASCII letters in its name.
  const fs::path place = folder.path() / kUnicodeName / L"with spaces";
  fs::create_directories(place);
  const fs::path program = place / L"probe copy.exe";
  fs::copy_file(probe(), program);
  const fs::path out = place / L"argv.out";
  std::vector<std::string> arguments{"argv", utf8Path(out)};
  arguments.insert(arguments.end(), kHostileArguments.begin(), kHostileArguments.end());
  ASSERT_EQ(0, runProbe(program, arguments));
  std::vector<std::string> back;
  const std::string all = readAll(out);
  for (std::size_t start = 0; start < all.size();) {
    const std::size_t end = all.find('\0', start);
    back.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  EXPECT_EQ(kHostileArguments, back);
}

TEST(WindowsChildProcess, environmentIsSetAndTakenOutAsAsked) {
  testing::TemporaryFolder folder;
  const fs::path out = folder / "env.out";
  ASSERT_TRUE(SetEnvironmentVariableW(L"UPDATER_TEST_INHERITED", L"from the parent"));
  ASSERT_EQ(0, runProbe(probe(), {"env", utf8Path(out), "UPDATER_TEST_INHERITED"}));
  EXPECT_EQ("from the parent", readAll(out));
  ASSERT_EQ(0, runProbe(probe(), {"env", utf8Path(out), "UPDATER_TEST_INHERITED"},
                        {.unsetEnvironment = {"updater_test_inherited"}}));
  EXPECT_EQ("(unset)", readAll(out));
  ASSERT_EQ(0, runProbe(probe(), {"env", utf8Path(out), "UPDATER_TEST_INHERITED"},
                        {.setEnvironment = {{"Updater_Test_Inherited", "ünï = \"x\""}}}));
  EXPECT_EQ("ünï = \"x\"", readAll(out));
  SetEnvironmentVariableW(L"UPDATER_TEST_INHERITED", nullptr);
}

TEST(WindowsChildProcess, aMissingProgramIsAnErrorNamingIt) {
  auto child = ChildProcess::start(L"C:\\no such folder\\nothing.exe", {});
  ASSERT_FALSE(child);
  EXPECT_NE(std::string::npos, child.error().find("nothing.exe")) << child.error();
}

TEST(WindowsChildProcess, aBoundedWaitReturnsWhileTheProgramRunsAndKillEndsIt) {
  testing::TemporaryFolder folder;
  // "await" on a reference to a process that never ends: the probe waits 20 s.
  auto reference = detail::referenceToThisProcessForChild();
  ASSERT_TRUE(reference) << reference.error();
  auto child =
      ChildProcess::start(probe(), {"await", std::to_string(*reference), utf8Path(folder / "out")},
                          {.inherit = {*reference}});
  ASSERT_TRUE(child) << child.error();
  const auto before = std::chrono::steady_clock::now();
  EXPECT_EQ(std::nullopt, child->waitFor(200ms));
  EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
  child->kill();
  EXPECT_TRUE(child->waitFor(0ms).has_value());
  CloseHandle(reinterpret_cast<HANDLE>(*reference));
}

TEST(WindowsChildProcess, aProcessIsAwaitedByItsHandleWithABound) {
  auto self = detail::referenceToThisProcessForChild();
  ASSERT_TRUE(self) << self.error();
  EXPECT_FALSE(detail::waitForProcessExit(*self, 50ms));
  CloseHandle(reinterpret_cast<HANDLE>(*self));

  // A child hands a reference to itself down to a grandchild and ends; the grandchild sees it end.
  testing::TemporaryFolder folder;
  const fs::path out = folder.path() / kUnicodeName;
  ASSERT_EQ(0, runProbe(probe(), {"relay", utf8Path(out)}));
  for (int i = 0; i < 300 && !fs::exists(out); ++i) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ("ended", readAll(out));
}

TEST(WindowsUserFolders, comeFromTheKnownLocalApplicationDataNotTheEnvironmentNorTemp) {
  PWSTR known = nullptr;
  ASSERT_EQ(S_OK, SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known));
  const fs::path local = known;
  CoTaskMemFree(known);
  // Whatever the environment says: a variable is easy to point at a shared folder.
  const fs::path temp = fs::temp_directory_path();
  ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", temp.c_str()));
  ASSERT_TRUE(SetEnvironmentVariableW(L"APPDATA", temp.c_str()));
  auto cache = detail::userCacheFolder("org.example.app");
  auto config = detail::userConfigFolder("org.example.app");
  ASSERT_TRUE(cache) << cache.error();
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(local / L"org.example.app" / L"cache", *cache);
  EXPECT_EQ(local / L"org.example.app" / L"settings", *config);
}

// Who the access list of `path` lets in: the security identifiers it grants anything to.
std::vector<std::wstring> grantedAccess(const fs::path& path) {
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, &list, nullptr, &descriptor) != ERROR_SUCCESS) {
    ADD_FAILURE() << "cannot read the access list of " << utf8Path(path);
    return {};
  }
  std::vector<std::wstring> granted;
  for (DWORD i = 0; list != nullptr && i < list->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(list, i, &entry)) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    LPWSTR text = nullptr;
    if (ConvertSidToStringSidW(&allowed->SidStart, &text)) {
      granted.emplace_back(text);
      LocalFree(text);
    }
  }
  LocalFree(descriptor);
  return granted;
}

// Windows gives such a folder exactly this user's entry. Wine keeps access as the Unix file's
// mode (0700 here, where a folder made without the list gets the umask's 0755) and reads it back
// as this user and the system, with "Everyone" for a mode that lets others in.
TEST(WindowsPrivateFolder, foldersAreMadeForThisUserAlone) {
  testing::TemporaryFolder folder;
  const fs::path made = folder.path() / kUnicodeName / L"cache" / L"updates";
  ASSERT_EQ(std::nullopt, detail::ensurePrivateFolder(made));
  ASSERT_TRUE(fs::is_directory(made));
  auto user = detail::currentUserSid();
  ASSERT_TRUE(user) << user.error();
  const std::wstring system = L"S-1-5-18";
  for (const fs::path& path : {folder.path() / kUnicodeName, made}) {
    const std::vector<std::wstring> granted = grantedAccess(path);
    EXPECT_NE(granted.end(), std::ranges::find(granted, *user)) << utf8Path(path);
    for (const std::wstring& sid : granted) {
      EXPECT_TRUE(sid == *user || sid == system)
          << utf8Path(path) << " lets in " << utf8FromWide(sid);
    }
  }
  const fs::path file = made / L"last-install";
  ASSERT_EQ(std::nullopt, detail::writePrivateFile(file, "succeeded\n"));
  EXPECT_EQ("succeeded\n", readAll(file));
  // Made again, nothing changes and nothing fails.
  EXPECT_EQ(std::nullopt, detail::ensurePrivateFolder(made));
}

TEST(WindowsPrivateFolder, aFileOnTheWayIsRefused) {
  testing::TemporaryFolder folder;
  testing::writeFile(folder / "file", "x");
  const auto refused = detail::ensurePrivateFolder(folder / "file" / "below");
  ASSERT_TRUE(refused);
  EXPECT_NE(std::string::npos, refused->find("file")) << *refused;
}

TEST(WindowsPinnedFile, nobodyCanWriteRenameOrDeleteItWhileItIsOpen) {
  testing::TemporaryFolder folder;
  const fs::path file = folder.path() / kUnicodeName;
  testing::writeFile(file, "verified bytes");
  {
    auto pinned = detail::openPinnedFile(file);
    ASSERT_TRUE(pinned) << pinned.error();
    const fs::path elsewhere = folder / "moved";
    EXPECT_FALSE(MoveFileExW(file.c_str(), elsewhere.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(DeleteFileW(file.c_str()));
    HANDLE writer = CreateFileW(file.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(INVALID_HANDLE_VALUE, writer);
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    // Replacing it by a rename over its name fails too.
    testing::writeFile(folder / "other", "planted");
    EXPECT_FALSE(MoveFileExW((folder / "other").c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING));
    // Others may still read it.
    EXPECT_EQ("verified bytes", readAll(file));
    char bytes[32] = {};
    EXPECT_EQ(14, ::_read(pinned->get(), bytes, sizeof bytes));
    EXPECT_EQ("verified bytes", std::string(bytes));
  }
  EXPECT_TRUE(DeleteFileW(file.c_str()));
}

TEST(WindowsPinnedFile, aMissingFileIsAnErrorNamingIt) {
  testing::TemporaryFolder folder;
  auto pinned = detail::openPinnedFile(folder.path() / kUnicodeName);
  ASSERT_FALSE(pinned);
  EXPECT_NE(std::string::npos, pinned.error().find("Zoë Ünïcødé 用户")) << pinned.error();
}

TEST(WindowsInstallLock, aSecondProcessIsToldAnotherInstallIsRunning) {
  testing::TemporaryFolder folder;
  const fs::path tree = folder.path() / kUnicodeName;
  const fs::path lockFile = tree.parent_path() / (tree.filename().wstring() + L".update-lock");
  {
    std::string why;
    auto held = install::InstallLock::tryAcquire(lockFile, why);
    ASSERT_TRUE(held) << why;
    EXPECT_EQ(3, runProbe(probe(), {"lock", utf8Path(lockFile)}));
    EXPECT_FALSE(install::InstallLock::tryAcquire(lockFile, why));
    EXPECT_EQ("another install is running", why);
  }
  EXPECT_EQ(0, runProbe(probe(), {"lock", utf8Path(lockFile)}));
}

}  // namespace
}  // namespace updater
