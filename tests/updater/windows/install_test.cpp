// Installing on Windows, under Wine: the checked unpack of a zip (an entry that tries to escape
// the tree or to use a Windows trap writes nothing), and the install helper as a real process,
// from a folder whose name no code page holds whole: a release whose signature fails is never
// unpacked, a helper killed at any step leaves a tree that runs, a release that does not start is
// rolled back, a helper inside the tree it replaces runs from a copy outside it, the new version
// starts in the old one's working folder, and an installer program runs only once verified.

#include <windows.h>
// Windows' own headers first: the others need its definitions.
#include <gtest/gtest.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <sstream>
#include <thread>

#include "foundation/executable_path.h"
#include "system/child_process.h"
#include "system/utf8_path.h"
#include "system/win32/windows_text.h"
#include "temporary_folder.h"
#include "updater/install/archive_unpacker.h"
#include "updater/install/install_request.h"
#include "updater/install/tree_swap.h"
#include "updater/signature.h"
#include "windows_traps.h"
#include "zip_writer.h"

namespace updater::install {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using detail::utf8Of;
using detail::wideFromUtf8;
using testing::readFile;
using testing::writeFile;
using testing::writeZip;

fs::path buildFolder() {
  return foundation::executablePath().parent_path().parent_path().parent_path();
}
fs::path helperProgram() {
  return buildFolder() / L"updater" / L"updater_install_helper.exe";
}
fs::path testProgram(const wchar_t* name) {
  return foundation::executablePath().parent_path() / name;
}

// The names of the entries in `folder`, as UTF-8.
std::vector<std::string> entriesOf(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(utf8Of(entry.path().filename()));
  std::ranges::sort(names);
  return names;
}

TEST(WindowsUnpackTest, aSoundZipUnpacksWithNamesInAnyLanguage) {
  testing::TemporaryFolder folder;
  const fs::path archive = folder / "release.zip";
  writeZip(archive, {{"bin/", ""},
                     {"bin/program.exe", "program"},
                     {"share/Zoë 用户/notes.txt", "ünïcødé"},
                     {"VERSION", "2.0"}});
  const fs::path target = folder.path() / wideFromUtf8("Zoë 用户") / L"staging";
  fs::create_directories(target);
  FILE* file = _wfopen(archive.c_str(), L"rb");
  ASSERT_NE(nullptr, file);
  const auto failed = unpackArchive(_fileno(file), target, std::nullopt);
  std::fclose(file);
  ASSERT_FALSE(failed) << failed->reason;
  EXPECT_EQ("program", readFile(target / "bin/program.exe"));
  EXPECT_EQ("ünïcødé", readFile(target / L"share" / wideFromUtf8("Zoë 用户") / L"notes.txt"));
  EXPECT_EQ("2.0", readFile(target / "VERSION"));
}

// Each archive holds sound entries and one that must refuse the whole: nothing is written, in
// the folder or beside it.
TEST(WindowsUnpackTest, anEntryThatTriesToEscapeOrUseAWindowsTrapWritesNothing) {
  // Each entry that escapes, as a list of the archive's entries, then each Windows trap.
  std::vector<testing::WindowsTrap> hostile{
      {"a parent folder", {"../escaped.txt"}, "'..'"},
      {"a parent folder inside", {"bin/../../escaped.txt"}, "'..'"},
      {"an absolute path", {"/escaped.txt"}, "absolute"},
      {"a drive", {"C:/escaped.txt"}, "drive"},
      {"a drive's current folder", {"C:escaped.txt"}, "drive"},
      // The archive library reads a zip's backslashes as separators on Windows.
      {"a parent folder with backslashes", {"..\\escaped.txt"}, "'..'"},
      {"a parent folder inside, with backslashes", {"bin\\..\\..\\escaped.txt"}, "'..'"},
      {"a drive with a backslash", {"C:\\escaped.txt"}, "drive"},
      {"a network share", {"\\\\server\\share\\escaped.txt"}, "absolute"},
  };
  hostile.insert(hostile.end(), testing::windowsTraps().begin(), testing::windowsTraps().end());
  for (const testing::WindowsTrap& c : hostile) {
    SCOPED_TRACE(c.why);
    testing::TemporaryFolder folder;
    const fs::path archive = folder / "hostile.zip";
    std::vector<std::pair<std::string, std::string>> entries{{"bin/", ""},
                                                             {"bin/program.exe", "program"}};
    for (const std::string& name : c.names) entries.emplace_back(name, "payload");
    writeZip(archive, entries);
    const fs::path target = folder / "tree" / "staging";
    fs::create_directories(target);
    FILE* file = _wfopen(archive.c_str(), L"rb");
    ASSERT_NE(nullptr, file);
    const auto refused = unpackArchive(_fileno(file), target, std::nullopt);
    std::fclose(file);
    ASSERT_TRUE(refused) << "accepted";
    EXPECT_NE(std::string::npos, refused->reason.find(c.reason)) << refused->reason;
    EXPECT_TRUE(entriesOf(target).empty()) << "something was written";
    EXPECT_EQ(std::vector<std::string>{"staging"}, entriesOf(folder / "tree"));
    EXPECT_EQ((std::vector<std::string>{"hostile.zip", "tree"}), entriesOf(folder.path()));
  }
}

// An installed tree of version 1.0 in a folder with spaces and letters outside any code page, a
// signed release, and the install helper run as a real process on it.
class WindowsInstallHelperTest : public ::testing::Test {
 protected:
  WindowsInstallHelperTest() {
    fs::create_directories(tree / "bin");
    fs::copy_file(testProgram(L"updater_installed_program.exe"), tree / "bin/program.exe");
    writeFile(tree / "bin/VERSION", "1.0");
    fs::create_directories(startedIn);
  }

  // A release of `version`, signed with the trusted key unless `signedBy` is another.
  fs::path release(const std::string& version, const SecretKey* signedBy = nullptr) {
    const fs::path archive = folder / ("release-" + version + ".zip");
    writeZip(archive, {{"bin/", ""},
                       {"bin/program.exe", readFile(testProgram(L"updater_installed_program.exe"))},
                       {"bin/VERSION", version}});
    signWith(archive, signedBy != nullptr ? *signedBy : keys.secretKey);
    return archive;
  }

  void signWith(const fs::path& file, const SecretKey& key) {
    const std::string bytes = readFile(file);
    request.file = file;
    request.download.length = bytes.size();
    request.download.signature = signBytes(SignedContent::download, bytes, key);
  }

  // Runs the helper to its end (or its fault point): its exit status.
  int runHelper(const fs::path& helper, const std::string& fault = "") {
    std::vector<std::pair<std::string, std::string>> environment{{"UPDATER_TEST_RAN", utf8Of(ran)}};
    if (!fault.empty()) environment.emplace_back("UPDATER_INSTALL_FAULT", fault);
    auto child =
        detail::ChildProcess::start(helper, toArguments(request), {.setEnvironment = environment});
    if (!child) {
      ADD_FAILURE() << child.error();
      return -1;
    }
    return child->waitFor(120s).value_or(-2);
  }

  // The lines the programs started so far wrote, once `count` are there (at most 30 s).
  std::vector<std::string> started(std::size_t count) {
    std::vector<std::string> lines;
    for (int i = 0; i < 300; ++i) {
      lines.clear();
      if (fs::exists(ran)) {
        std::istringstream text(readFile(ran));
        for (std::string line; std::getline(text, line);) lines.push_back(line);
      }
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(100ms);
    }
    return lines;
  }

  std::optional<InstallResult> result() {
    for (int i = 0; i < 600 && !fs::exists(request.resultFile); ++i)
      std::this_thread::sleep_for(100ms);
    return takeInstallResult(request.resultFile);
  }

  // Starts the installed program by hand, as the user would, and returns the version that ran.
  std::string versionThatRuns() {
    fs::remove(ran);
    auto child = detail::ChildProcess::start(
        tree / "bin/program.exe", {}, {.setEnvironment = {{"UPDATER_TEST_RAN", utf8Of(ran)}}});
    if (!child) return "cannot start: " + child.error();
    child->waitFor(30s);
    const auto lines = started(1);
    return lines.empty() ? "nothing ran" : lines[0].substr(0, lines[0].find('|'));
  }

  std::vector<std::string> besideTheTree() { return entriesOf(tree.parent_path()); }

  testing::TemporaryFolder folder;
  const fs::path place = folder.path() / wideFromUtf8("Zoë 用户");
  const fs::path tree = place / L"Counter Demo";
  const fs::path startedIn = folder.path() / wideFromUtf8("started here ✓");
  const fs::path ran = folder / "ran.log";
  KeyPair keys = generateKeyPair();
  InstallRequest request = [&] {
    InstallRequest r;
    r.download.type = "application/zip";
    r.trustedKeys = {keys.publicKey};
    r.installedTree = tree;
    r.relaunch = tree / "bin/program.exe";
    r.resultFile = folder.path() / L"cache" / L"last-install";
    r.workingFolder = startedIn;
    r.healthTimeout = 30s;
    return r;
  }();
};

TEST_F(WindowsInstallHelperTest, installsAndStartsTheNewVersionInTheOldOnesWorkingFolder) {
  release("2.0");
  ASSERT_EQ(0, runHelper(helperProgram()));
  const auto outcome = result();
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->succeeded) << outcome->message << " (" << outcome->detail << ")";
  const auto lines = started(1);
  ASSERT_EQ(1U, lines.size());
  EXPECT_EQ("2.0|" + utf8Of(startedIn), lines[0]);
  EXPECT_EQ("2.0", readFile(tree / "bin/VERSION"));
  EXPECT_EQ((std::vector<std::string>{"Counter Demo", "Counter Demo.update-lock"}),
            besideTheTree());
}

TEST_F(WindowsInstallHelperTest, aReleaseWhoseSignatureFailsIsNeverUnpacked) {
  const KeyPair forger = generateKeyPair();
  release("2.0", &forger.secretKey);
  // Were it unpacked, the helper would end itself there.
  ASSERT_EQ(1, runHelper(helperProgram(), "after-unpack"));
  const auto outcome = result();
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->succeeded);
  EXPECT_TRUE(outcome->unchanged);
  EXPECT_NE(std::string::npos, outcome->detail.find("signature")) << outcome->detail;
  EXPECT_EQ("1.0|" + utf8Of(startedIn), started(1).at(0)) << "the version in place runs again";
  EXPECT_EQ((std::vector<std::string>{"Counter Demo", "Counter Demo.update-lock"}),
            besideTheTree());
}

TEST_F(WindowsInstallHelperTest, killedAtAnyStepTheTreeStillRuns) {
  // Where the helper ends itself, and the version a user then starts: cut off between the two
  // renames, the tree is back once the logon entry (here: the next install's clean-up) has run.
  const std::vector<std::pair<std::string, std::string>> cuts{{"after-verify", "1.0"},
                                                              {"after-unpack", "1.0"},
                                                              {"between-renames", "1.0"},
                                                              {"after-swap", "2.0"}};
  for (const auto& [fault, version] : cuts) {
    SCOPED_TRACE(fault);
    release("2.0");
    ASSERT_EQ(137, runHelper(helperProgram(), fault));
    removeLeftovers(TreePaths{tree});
    EXPECT_EQ(version, versionThatRuns());
    // The next install starts from what is there.
    fs::remove_all(tree);
    fs::create_directories(tree / "bin");
    fs::copy_file(testProgram(L"updater_installed_program.exe"), tree / "bin/program.exe");
    writeFile(tree / "bin/VERSION", "1.0");
  }
}

TEST_F(WindowsInstallHelperTest, aVersionThatDoesNotStartIsRolledBackAndTheOldOneStarted) {
  release("broken");
  ASSERT_EQ(1, runHelper(helperProgram()));
  const auto outcome = result();
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->succeeded);
  EXPECT_TRUE(outcome->unchanged);
  const auto lines = started(2);
  ASSERT_EQ(2U, lines.size());
  EXPECT_EQ("broken|" + utf8Of(startedIn), lines[0]);
  EXPECT_EQ("1.0|" + utf8Of(startedIn), lines[1]);
  EXPECT_EQ("1.0", readFile(tree / "bin/VERSION"));
}

TEST_F(WindowsInstallHelperTest, aHelperInsideTheTreeItReplacesRunsFromACopyOutsideIt) {
  // As releases ship it: the helper with its DLLs beside it, from where alone it loads them, the
  // one it loads only to verify the download (libsodium) included.
  fs::copy_file(helperProgram(), tree / "bin/updater_install_helper.exe");
  for (const auto& file : fs::directory_iterator(helperProgram().parent_path())) {
    if (file.path().extension() == L".dll")
      fs::copy_file(file.path(), tree / "bin" / file.path().filename());
  }
  release("2.0");
  // It hands over to its copy and ends at once; the copy installs.
  ASSERT_EQ(0, runHelper(tree / "bin/updater_install_helper.exe"));
  const auto outcome = result();
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->succeeded) << outcome->message << " (" << outcome->detail << ")";
  EXPECT_EQ("2.0|" + utf8Of(startedIn), started(1).at(0));
  bool copied = false;
  for (const auto& entry : fs::directory_iterator(request.resultFile.parent_path())) {
    copied |= entry.path().filename().wstring().starts_with(L"install-helper-") &&
              fs::exists(entry.path() / L"updater_install_helper.exe");
  }
  EXPECT_TRUE(copied) << "no copy of the helper in the cache folder";
}

// An entry under the user's uninstall key, as an installer writes it, removed again at the end.
class UninstallEntry {
 public:
  UninstallEntry(const wchar_t* name, const fs::path& location) : _path(kUninstall + name) {
    RegDeleteTreeW(HKEY_CURRENT_USER, _path.c_str());
    setString(L"InstallLocation", location.wstring());
    setString(L"DisplayVersion", L"1.0");
  }
  UninstallEntry(const UninstallEntry&) = delete;
  UninstallEntry& operator=(const UninstallEntry&) = delete;
  ~UninstallEntry() { RegDeleteTreeW(HKEY_CURRENT_USER, _path.c_str()); }

  std::wstring version() const {
    std::wstring value(64, L'\0');
    DWORD bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_CURRENT_USER, _path.c_str(), L"DisplayVersion", RRF_RT_REG_SZ, nullptr,
                     value.data(), &bytes) != ERROR_SUCCESS) {
      return L"(none)";
    }
    value.resize(bytes / sizeof(wchar_t) - 1);
    return value;
  }
  DWORD sizeInKibibytes() const {
    DWORD size = 0;
    DWORD bytes = sizeof(size);
    RegGetValueW(HKEY_CURRENT_USER, _path.c_str(), L"EstimatedSize", RRF_RT_REG_DWORD, nullptr,
                 &size, &bytes);
    return size;
  }

 private:
  static inline const std::wstring kUninstall =
      L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
  void setString(const wchar_t* value, const std::wstring& text) {
    RegSetKeyValueW(HKEY_CURRENT_USER, _path.c_str(), value, REG_SZ, text.c_str(),
                    static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
  }
  std::wstring _path;
};

TEST_F(WindowsInstallHelperTest, theInstalledProgramsEntryOfTheTreeShowsTheNewVersion) {
  // The location as the installer writes it, in other letters' case and with a final separator.
  std::wstring location = tree.wstring();
  std::ranges::transform(location, location.begin(), [](wchar_t c) { return towupper(c); });
  const UninstallEntry entry(L"org.example.install-test", location + L"\\");
  const UninstallEntry another(L"org.example.install-test-elsewhere", place / L"Other Program");
  request.releaseVersion = "2.0";
  release("2.0");
  ASSERT_EQ(0, runHelper(helperProgram()));
  const auto outcome = result();
  ASSERT_TRUE(outcome);
  ASSERT_TRUE(outcome->succeeded) << outcome->message << " (" << outcome->detail << ")";
  EXPECT_EQ(L"2.0", entry.version());
  EXPECT_LT(0U, entry.sizeInKibibytes());
  EXPECT_EQ(L"1.0", another.version());
}

TEST_F(WindowsInstallHelperTest, anInstallerRunsOnlyVerifiedWithTheFeedsArgumentsExactly) {
  const fs::path installer = folder / "setup.exe";
  fs::copy_file(testProgram(L"updater_platform_probe.exe"), installer);
  const fs::path argumentsOut = place / L"installer-arguments";
  fs::create_directories(place);
  request.download.type = "application/vnd.microsoft.portable-executable";
  request.download.installerArguments = {"argv", utf8Of(argumentsOut), "/quiet",
                                         "C:\\Program Files\\Zoë \"用户\"\\", ""};
  const KeyPair forger = generateKeyPair();
  signWith(installer, forger.secretKey);
  ASSERT_EQ(1, runHelper(helperProgram()));
  EXPECT_FALSE(fs::exists(argumentsOut)) << "an installer that fails its check ran";
  ASSERT_TRUE(result());

  signWith(installer, keys.secretKey);
  ASSERT_EQ(0, runHelper(helperProgram()));
  const auto outcome = result();
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->succeeded) << outcome->message << " (" << outcome->detail << ")";
  std::string expected;
  for (std::size_t i = 2; i < request.download.installerArguments.size(); ++i) {
    expected += request.download.installerArguments[i] + '\0';
  }
  EXPECT_EQ(expected, readFile(argumentsOut));
}

}  // namespace
}  // namespace updater::install
