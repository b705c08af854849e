// The round trip on Windows, under Wine: version 1.0.0 installed from its .zip into a folder with
// a space in its name, release 1.0.1 signed and served by nginx on loopback with a test
// certificate authority (round_trip.sh makes both and runs this), the update taken through the
// recording driver over the Windows libcurl with Schannel, the install helper swapping the tree,
// and 1.0.1 running from the installed folder with the previous tree gone. Once more through the
// program's own windows, which round_trip.sh answers with real key presses on Wine's X display.
//
// From round_trip.sh: ROUND_TRIP_WWW (the folder nginx serves), ROUND_TRIP_URL (its address),
// ROUND_TRIP_CA (the authority's certificate).

#include <windows.h>
// Windows' own headers first: the others need its definitions.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "foundation/event_loop.h"
#include "foundation/executable_path.h"
#include "recording_user_driver.h"
#include "system/child_process.h"
#include "system/utf8_path.h"
#include "task_outcome.h"
#include "temporary_folder.h"
#include "test_publisher.h"
#include "updater/encoding.h"
#include "updater/install/archive_unpacker.h"
#include "updater/install/install_request.h"
#include "updater/install/tree_swap.h"
#include "updater/standard_updater.h"
#include "zip_writer.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using detail::pathFromUtf8;
using detail::utf8Of;

constexpr const char* kApplicationId = "org.example.round-trip";

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

fs::path built(const wchar_t* file) {
  const fs::path tests = foundation::executablePath().parent_path();
  const fs::path build = tests.parent_path().parent_path();
  for (const fs::path& folder : {tests, build / L"updater"}) {
    if (fs::exists(folder / file)) return folder / file;
  }
  return tests / file;
}

// A release .zip as releases are laid out: the program as bin/round_trip_program.exe with both
// helpers and the DLLs beside it, from where alone they load them.
void writeRelease(const fs::path& zip, const fs::path& program) {
  std::vector<std::pair<std::string, std::string>> entries{
      {"bin/", ""},
      {"bin/round_trip_program.exe", testing::readFile(program)},
      {"bin/updater_install_helper.exe", testing::readFile(built(L"updater_install_helper.exe"))},
      {"bin/updater_check_helper.exe", testing::readFile(built(L"updater_check_helper.exe"))}};
  for (const auto& file : fs::directory_iterator(program.parent_path())) {
    if (file.path().extension() == L".dll") {
      entries.emplace_back("bin/" + utf8Of(file.path().filename()), testing::readFile(file.path()));
    }
  }
  testing::writeZip(zip, entries);
}

bool eventually(const std::function<bool()>& done, std::chrono::seconds bound = 120s) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

struct RunningVersion {
  std::string version;
  DWORD pid = 0;
};

class WindowsRoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(environment("ROUND_TRIP_URL").empty()) << "run by round_trip.sh";
    // 1.0.0, installed from its .zip as a user would unpack it.
    const fs::path zip = folder / "round-trip-1.0.0-windows-x86_64.zip";
    writeRelease(zip, built(L"round_trip_program_1.exe"));
    fs::create_directories(tree);
    FILE* file = _wfopen(zip.c_str(), L"rb");
    ASSERT_NE(nullptr, file);
    const auto failed = install::unpackArchive(_fileno(file), tree, std::nullopt);
    std::fclose(file);
    ASSERT_FALSE(failed) << failed->reason;
    SetEnvironmentVariableW(L"ROUND_TRIP_VERSION_FILE", versionFile.c_str());
    SetEnvironmentVariableW(L"ROUND_TRIP_FEED_URL", nullptr);
  }

  void TearDown() override {
    // The version the helper started runs on its own: end it by its id.
    if (auto running = runningVersion()) {
      if (HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, running->pid)) {
        TerminateProcess(process, 0);
        WaitForSingleObject(process, 10000);
        CloseHandle(process);
      }
    }
  }

  // Publishes 1.0.1 for windows/x86_64 with a signed feed.
  Download publishVersion2() {
    const std::string name = "round-trip-1.0.1-windows-x86_64.zip";
    const fs::path zip = folder / name;
    writeRelease(zip, built(L"round_trip_program_2.exe"));
    Release release = testing::makeRelease("1.0.1", std::chrono::system_clock::now() - 1h);
    Download download =
        publisher.publishFile(name, testing::readFile(zip),
                              environment("ROUND_TRIP_URL") + "/" + name, "windows", "x86_64");
    download.type = "application/zip";
    release.downloads.push_back(download);
    Feed feed;
    feed.title = "Round Trip";
    feed.applicationId = kApplicationId;
    feed.serial = 1;
    feed.releases.push_back(release);
    publisher.publishFeed("appcast.xml", feed);
    return download;
  }

  std::optional<RunningVersion> runningVersion() const {
    if (!fs::exists(versionFile)) return std::nullopt;
    std::istringstream line(testing::readFile(versionFile));
    RunningVersion running;
    if (!(line >> running.version >> running.pid)) return std::nullopt;
    return running;
  }

  // Starts 1.0.0 from the installed tree, reading the feed at `feedUrl` when one is given, and
  // waits until it runs.
  void startVersion1(const std::string& feedUrl = "") {
    detail::ChildOptions options;
    if (!feedUrl.empty()) options.setEnvironment.emplace_back("ROUND_TRIP_FEED_URL", feedUrl);
    auto started = detail::ChildProcess::start(tree / L"bin/round_trip_program.exe", {}, options);
    ASSERT_TRUE(started) << started.error();
    program1.emplace(std::move(*started));
    ASSERT_TRUE(eventually([&] {
      auto running = runningVersion();
      return running && running->version == "1.0.0";
    })) << "1.0.0 did not start";
  }

  // 1.0.1 runs from the installed folder and the previous tree is gone.
  void expectVersion2Installed() {
    ASSERT_TRUE(eventually([&] {
      auto running = runningVersion();
      return running && running->version == "1.0.1";
    })) << "1.0.1 is not running";
    EXPECT_EQ(testing::readFile(built(L"round_trip_program_2.exe")),
              testing::readFile(tree / L"bin/round_trip_program.exe"));
    EXPECT_TRUE(eventually([&] { return !fs::exists(install::TreePaths{tree}.previous()); }));
  }

  static KeyPair releaseKey() { return keyPairFromSeed(*fixedFromHex<32>(ROUND_TRIP_SEED)); }

  testing::TemporaryFolder folder;
  fs::path tree = folder.path() / L"Round Trip";
  fs::path versionFile = folder / "running-version";
  testing::TestPublisher publisher{pathFromUtf8(environment("ROUND_TRIP_WWW")), releaseKey()};
  std::optional<detail::ChildProcess> program1;
};

TEST_F(WindowsRoundTripTest, anUpdateTakenThroughTheRecordingDriverRunsFromTheInstalledFolder) {
  publishVersion2();
  startVersion1();

  foundation::VirtualClock clock{
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
  foundation::ManualEventLoop loop{clock};
  auto driver = std::make_shared<testing::RecordingUserDriver>(UpdateChoice::install);
  UpdaterEnvironment environment;
  environment.manifest = {kApplicationId, "Round Trip", "1.0.0", {releaseKey().publicKey}, {}};
  environment.loop = &loop;
  environment.driver = driver;
  environment.stateFile = folder / "updater/state";
  environment.cacheFolder = folder / "updater/cache";
  environment.transport.caFile = pathFromUtf8(updater::environment("ROUND_TRIP_CA"));
  environment.platform = {"windows", "x86_64"};
  StandardUpdater updater(std::move(environment));
  testing::TaskOutcome taken;
  testing::startTask(updater.setFeedUrl(updater::environment("ROUND_TRIP_URL") + "/appcast.xml"),
                     taken);
  testing::startTask(updater.checkForUpdates(false), taken);
  ASSERT_TRUE(testing::pumpUntil(
      loop, [&] { loop.runUntilIdle(); }, [&] { return !updater.checkInProgress(); }));
  ASSERT_EQ("", taken.error);
  ASSERT_EQ((std::vector<std::string>{"checking interactive", "offered 1.0.1", "downloading 1.0.1",
                                      "ready 1.0.1"}),
            driver->events())
      << (driver->lastFailure() ? driver->lastFailure()->detail : "");

  // What the program does on "Install and relaunch": hand the verified file to the helper beside
  // it, and end.
  install::InstallRequest request;
  request.file = *driver->readyFile();
  request.download = driver->offers().front().download;
  request.trustedKeys = {releaseKey().publicKey};
  request.installedTree = tree;
  request.relaunch = tree / L"bin/round_trip_program.exe";
  request.resultFile = folder / "updater/cache/last-install";
  request.workingFolder = fs::current_path();
  program1->kill();
  ASSERT_EQ(std::nullopt,
            install::startInstallHelper(tree / L"bin/updater_install_helper.exe", request));

  // The helper writes its result once 1.0.1 has shown its window (or it has given up).
  ASSERT_TRUE(eventually([&] { return fs::exists(request.resultFile); }, 240s));
  const auto result = install::takeInstallResult(request.resultFile);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->succeeded) << result->message << ": " << result->detail;
  expectVersion2Installed();
}

// The same through the program's own updater: 1.0.0 checks the feed as the user asked, and
// round_trip.sh (run with --real-windows) answers its windows "Update available" and "Ready to
// install" with the keyboard on Wine's X display, as a user would. The program hands the update to
// the helper beside it and ends; the helper starts 1.0.1 in its place.
TEST_F(WindowsRoundTripTest, anUpdateAcceptedInTheRealWindowsRunsFromTheInstalledFolder) {
  publishVersion2();
  startVersion1(environment("ROUND_TRIP_URL") + "/appcast.xml");
  expectVersion2Installed();
}

}  // namespace
}  // namespace updater
