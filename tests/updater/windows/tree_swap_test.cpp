// Swapping the installed tree on Windows, under Wine: two renames, the previous tree kept until
// the new one is committed, rolled back otherwise, and put back by the logon entry when the swap
// is cut off between the renames.

#include <windows.h>
// Windows' own headers first: the others need its definitions.
#include <gtest/gtest.h>
#include <shellapi.h>

#include "foundation/executable_path.h"
#include "system/child_process.h"
#include "system/win32/windows_text.h"
#include "temporary_folder.h"
#include "updater/install/tree_swap.h"

namespace updater::install {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using detail::utf8FromWide;
using detail::wideFromUtf8;
using testing::readFile;
using testing::writeFile;

constexpr const wchar_t* kRunOnceKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

// The command the user's next logon runs for `tree`, or nothing.
std::optional<std::wstring> logonEntry(const fs::path& tree) {
  const std::wstring name = L"!Update recovery " + tree.wstring();
  wchar_t value[4096] = {};
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, kRunOnceKey, name.c_str(), RRF_RT_REG_SZ, nullptr, value,
                   &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(value);
}

class WindowsTreeSwapTest : public ::testing::Test {
 protected:
  WindowsTreeSwapTest() {
    writeFile(paths.installed / "bin/program.exe", "1.0");
    writeFile(paths.installed / "share/data", "old");
    EXPECT_EQ(std::nullopt, makeStagingTree(paths, staging));
    writeFile(staging / "bin/program.exe", "2.0");
  }

  testing::TemporaryFolder folder;
  // A user's folder with letters outside any code page, and spaces.
  TreePaths paths{folder.path() / wideFromUtf8("Zoë 用户") / L"Counter Demo"};
  fs::path staging;
};

TEST_F(WindowsTreeSwapTest, theNewTreeGoesInAndThePreviousOneStaysUntilCommitted) {
  EXPECT_TRUE(staging.filename().wstring().starts_with(L"Counter Demo.new-"));
  ASSERT_EQ(std::nullopt, swapIn(paths, staging));
  EXPECT_EQ("2.0", readFile(paths.installed / "bin/program.exe"));
  EXPECT_EQ("1.0", readFile(paths.previous() / "bin/program.exe"));
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_TRUE(logonEntry(paths.installed)) << "a cut before the commit can be recovered";
  commit(paths);
  EXPECT_FALSE(fs::exists(paths.previous()));
  EXPECT_EQ(std::nullopt, logonEntry(paths.installed));
}

TEST_F(WindowsTreeSwapTest, aRollBackPutsThePreviousTreeBackWhole) {
  ASSERT_EQ(std::nullopt, swapIn(paths, staging));
  ASSERT_EQ(std::nullopt, rollBack(paths));
  EXPECT_EQ("1.0", readFile(paths.installed / "bin/program.exe"));
  EXPECT_EQ("old", readFile(paths.installed / "share/data"));
  EXPECT_FALSE(fs::exists(paths.previous()));
  EXPECT_EQ(std::nullopt, logonEntry(paths.installed));
  removeLeftovers(paths);
  for (const auto& entry : fs::directory_iterator(paths.installed.parent_path())) {
    EXPECT_TRUE(entry.path() == paths.installed || entry.path() == paths.lockFile())
        << "left behind: " << utf8FromWide(entry.path().wstring());
  }
}

TEST_F(WindowsTreeSwapTest, aSwapCutOffBetweenItsRenamesIsUndoneByTheLogonEntry) {
  const fs::path probe = foundation::executablePath().parent_path() / L"updater_platform_probe.exe";
  auto cut = detail::ChildProcess::start(
      probe, {"swap", utf8FromWide(paths.installed.wstring()), utf8FromWide(staging.wstring())},
      {.setEnvironment = {{"UPDATER_INSTALL_FAULT", "between-renames"}}});
  ASSERT_TRUE(cut) << cut.error();
  ASSERT_EQ(137, cut->waitFor(60s).value_or(-1)) << "the swap was not cut off";
  // As the power cut leaves it: no installed tree, the previous one whole, the new one unpacked.
  ASSERT_FALSE(fs::exists(paths.installed));
  EXPECT_EQ("1.0", readFile(paths.previous() / "bin/program.exe"));

  // The logon runs the recorded command, as Windows would.
  const auto command = logonEntry(paths.installed);
  ASSERT_TRUE(command);
  int count = 0;
  LPWSTR* parsed = CommandLineToArgvW(command->c_str(), &count);
  ASSERT_EQ(3, count) << utf8FromWide(*command);
  std::vector<std::string> arguments{utf8FromWide(parsed[1]), utf8FromWide(parsed[2])};
  const fs::path program = parsed[0];
  LocalFree(parsed);
  EXPECT_EQ(probe, program);
  auto recovery = detail::ChildProcess::start(program, arguments);
  ASSERT_TRUE(recovery) << recovery.error();
  ASSERT_EQ(0, recovery->waitFor(60s).value_or(-1));

  EXPECT_EQ("1.0", readFile(paths.installed / "bin/program.exe"));
  EXPECT_EQ("old", readFile(paths.installed / "share/data"));
  EXPECT_FALSE(fs::exists(paths.previous()));
  EXPECT_EQ(std::nullopt, logonEntry(paths.installed));
}

TEST_F(WindowsTreeSwapTest, leftoversNeverTakeAPreviousTreeThatIsTheOnlyOne) {
  fs::rename(paths.installed, paths.previous());
  removeLeftovers(paths);
  EXPECT_EQ("1.0", readFile(paths.installed / "bin/program.exe"));
  EXPECT_FALSE(fs::exists(staging)) << "the unfinished new tree goes";
}

}  // namespace
}  // namespace updater::install
