// The whole round trip: a program at version 1.0.0 installed in a folder, release 2.0.0 signed and
// served with its feed by nginx on loopback, the update taken, the install helper swapping the
// tree, and version 2.0.0 running in the same folder with the previous tree gone.
#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <thread>

#include "foundation/event_loop.h"
#include "installed_tree.h"
#include "nginx_server.h"
#include "recording_user_driver.h"
#include "task_outcome.h"
#include "temporary_folder.h"
#include "test_pki.h"
#include "test_publisher.h"
#include "updater/encoding.h"
#include "updater/install/install_request.h"
#include "updater/standard_updater.h"
#include "virtual_display.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kApplicationId = "org.example.round-trip";

using testsupport::eventually;

// "<version> <pid>" as the program writes it at start.
struct RunningVersion {
  std::string version;
  pid_t pid = 0;
};

class RoundTripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The new version is started by the helper, which ends after it; this process adopts it so
    // that it can end it by its PID and wait for it.
    ASSERT_EQ(0, ::prctl(PR_SET_CHILD_SUBREAPER, 1));
    // The programs keep their state in the test's folder and draw on the test's display.
    ::setenv("XDG_CONFIG_HOME", (folder / "home/config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (folder / "home/cache").c_str(), 1);
    ::setenv("ROUND_TRIP_VERSION_FILE", versionFile.c_str(), 1);
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::unsetenv("ROUND_TRIP_FEED_URL");
    // The programs trust the authority at this path (their manifest says so).
    fs::copy_file(authority.certificate, ROUND_TRIP_CA_FILE, fs::copy_options::overwrite_existing);

    testing::layOutInstalledTree(tree, PROGRAM_1, INSTALL_HELPER);
    publishVersion2(PROGRAM_2, 1);
  }

  // How many times the feed was asked for: once per check.
  std::size_t feedRequests() const {
    const std::string statuses = nginx.statusesFor("/appcast.xml");
    return statuses.empty() ? 0 : static_cast<std::size_t>(std::ranges::count(statuses, ' ')) + 1;
  }

  // Publishes release 2.0.0, an archive of `program` with the helper beside it, in a feed with
  // `serial`.
  void publishVersion2(const fs::path& program, std::uint64_t serial) {
    const fs::path archive = folder / ("archive-" + std::to_string(serial)) / archiveName;
    testing::makeReleaseArchive(archive, folder / ("staging-" + std::to_string(serial)), program,
                                INSTALL_HELPER);
    Release release = testing::makeRelease("2.0.0", std::chrono::system_clock::now() - 1h);
    Download download = publisher.publishFile(archiveName, testing::readFile(archive),
                                              nginx.url("/" + archiveName));
    download.type = "application/gzip";
    release.downloads.push_back(download);
    Feed feed;
    feed.title = "Round Trip";
    feed.applicationId = kApplicationId;
    feed.serial = serial;
    feed.releases.push_back(release);
    publisher.publishFeed("appcast.xml", feed);
  }

  void TearDown() override {
    const pid_t own = program1 ? program1->pid() : 0;
    program1.reset();
    // A version the helper started is this process's adopted child: end it by its PID.
    if (auto running = runningVersion(); running && running->pid != own) {
      testsupport::ChildProcess::adopt(running->pid).stop();
    }
  }

  std::optional<RunningVersion> runningVersion() const {
    if (!fs::exists(versionFile)) return std::nullopt;
    std::istringstream line(testing::readFile(versionFile));
    RunningVersion running;
    if (!(line >> running.version >> running.pid)) return std::nullopt;
    return running;
  }

  // Starts version 1.0.0 from the installed tree, reading the feed at `feedUrl` when one is given,
  // and waits until it runs.
  void startVersion1(const std::string& feedUrl = "") {
    testsupport::ChildOptions options;
    if (!feedUrl.empty()) options.environment["ROUND_TRIP_FEED_URL"] = feedUrl;
    fs::remove(versionFile);
    program1 = std::make_unique<testsupport::ChildProcess>(
        std::vector<std::string>{(tree / "bin" / testing::kInstalledProgram).string()}, options);
    ASSERT_TRUE(eventually([&] {
      auto running = runningVersion();
      return running && running->version == "1.0.0";
    }));
  }

  // Version 2.0.0 runs from the installed tree and the health marker protocol has ended.
  void expectNewVersionInstalled() {
    ASSERT_TRUE(eventually([&] {
      auto running = runningVersion();
      return running && running->version == "2.0.0";
    }));
    EXPECT_TRUE(eventually([&] { return !fs::exists(tree.string() + ".previous"); }));
    const std::string installedProgram =
        testing::readFile(tree / "bin" / testing::kInstalledProgram);
    EXPECT_EQ(testing::readFile(PROGRAM_2), installedProgram);
    const fs::path exe =
        fs::read_symlink("/proc/" + std::to_string(runningVersion()->pid) + "/exe");
    EXPECT_EQ(tree / "bin" / testing::kInstalledProgram, exe);
  }

  // The updater's window once its title names `step` ("Round Trip — <step>").
  std::string awaitUpdateWindow(const std::string& step) const {
    std::string window = display.run("timeout 90 xdotool search --sync --onlyvisible --name '" +
                                     step + "$' | head -n 1");
    EXPECT_FALSE(window.empty()) << "no window titled " << step;
    return window;
  }

  // Types `keys` into `window` as real input: the keys go to the focused window, so a window that
  // closes on the last press takes no harm from that key's release.
  void pressKeys(const std::string& window, const std::string& keys) const {
    display.run("xdotool windowfocus --sync " + window + " key --delay 100 " + keys);
  }

  static KeyPair releaseKey() { return keyPairFromSeed(*fixedFromHex<32>(ROUND_TRIP_SEED)); }

  testing::TemporaryFolder folder;
  testsupport::VirtualDisplay display;
  testsupport::CertificateAuthority authority =
      testsupport::makeCertificateAuthority(folder / "pki", "Round Trip Test CA");
  testsupport::NginxServer nginx{folder / "nginx", folder / "www",
                                 testsupport::issueServerCertificate(authority, folder / "pki")};
  testing::TestPublisher publisher{folder / "www", releaseKey()};
  // A name with a space: nothing on the way may split it.
  fs::path tree = folder / "Round Trip";
  fs::path versionFile = folder / "running-version";
  std::unique_ptr<testsupport::ChildProcess> program1;
  const std::string archiveName = "round-trip-2.0.0-linux-x86_64.tar.gz";
};

TEST_F(RoundTripTest, anUpdateTakenThroughTheRecordingDriverRunsFromTheInstalledFolder) {
  startVersion1();
  const KeyPair key = releaseKey();
  foundation::VirtualClock clock{
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
  foundation::ManualEventLoop loop{clock};
  auto driver = std::make_shared<testing::RecordingUserDriver>(UpdateChoice::install);
  UpdaterEnvironment environment;
  environment.manifest = {kApplicationId, "Round Trip", "1.0.0", {key.publicKey}, {}};
  environment.loop = &loop;
  environment.driver = driver;
  environment.stateFile = folder / "updater/state";
  environment.cacheFolder = folder / "updater/cache";
  environment.transport.caFile = authority.certificate;
  environment.platform = {"linux", "x86_64"};
  StandardUpdater updater(std::move(environment));
  testing::TaskOutcome taken;
  testing::startTask(updater.setFeedUrl(nginx.url("/appcast.xml")), taken);
  testing::startTask(updater.checkForUpdates(false), taken);
  ASSERT_TRUE(testing::pumpUntil(
      loop, [&] { loop.runUntilIdle(); }, [&] { return !updater.checkInProgress(); }));
  ASSERT_EQ("", taken.error);
  ASSERT_EQ((std::vector<std::string>{"checking interactive", "offered 2.0.0", "downloading 2.0.0",
                                      "ready 2.0.0"}),
            driver->events());

  // What the program does on "Install and relaunch": hand the verified file to the helper that
  // ships beside it, then end.
  install::InstallRequest request;
  request.file = *driver->readyFile();
  request.download = driver->offers().front().download;
  request.trustedKeys = {key.publicKey};
  request.installedTree = tree;
  request.relaunch = tree / "bin" / testing::kInstalledProgram;
  request.resultFile = folder / "last-install";
  request.waitFor = program1->pid();
  ASSERT_EQ(std::nullopt,
            install::startInstallHelper(tree / "bin/updater_install_helper", request));
  program1->stop();

  expectNewVersionInstalled();
  ASSERT_TRUE(eventually([&] { return fs::exists(request.resultFile); }));
  const auto result = install::takeInstallResult(request.resultFile);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->succeeded) << result->message << ": " << result->detail;
}

// The same through the program's own updater and real windows: version 1.0.0 checks the feed as the
// user asked, and the test answers its windows with the keyboard as a user would.
TEST_F(RoundTripTest, anUpdateAcceptedInTheRealWindowsRunsFromTheInstalledFolder) {
  startVersion1(nginx.url("/appcast.xml"));
  // The offer: Skip this version, Remind me later, Install (Tab focuses them in that order).
  pressKeys(awaitUpdateWindow("Update available"), "Tab Tab Tab Return");
  // Ready to install follows the verified download: Later, Install and relaunch.
  pressKeys(awaitUpdateWindow("Ready to install"), "Tab Tab Return");

  expectNewVersionInstalled();
}

// A release the helper refuses, here a new version that ends at once: the version in place starts
// again and says so in the updater's error window, which its own start-up check leaves alone;
// later starts do not offer that release again, and a new build of it is offered.
TEST_F(RoundTripTest, aRefusedUpdateIsToldAtTheNextStartAndNotOfferedAgainUntilItChanges) {
  const fs::path broken = folder / "broken" / testing::kInstalledProgram;
  fs::create_directories(broken.parent_path());
  testing::writeFile(broken, "#!/bin/sh\nexit 3\n");
  fs::permissions(broken, fs::perms::owner_all);
  publishVersion2(broken, 2);
  const std::string feed = nginx.url("/appcast.xml");
  startVersion1(feed);
  const pid_t first = program1->pid();
  pressKeys(awaitUpdateWindow("Update available"), "Tab Tab Tab Return");
  pressKeys(awaitUpdateWindow("Ready to install"), "Tab Tab Return");

  // The helper put 1.0.0 back and started it again: it tells what happened.
  ASSERT_TRUE(eventually([&] {
    auto running = runningVersion();
    return running && running->pid != first;
  }));
  const pid_t restarted = runningVersion()->pid;
  EXPECT_EQ("1.0.0", runningVersion()->version);
  EXPECT_EQ(testing::readFile(PROGRAM_1),
            testing::readFile(tree / "bin" / testing::kInstalledProgram));
  const std::string failure = awaitUpdateWindow("Update failed");
  // Its start-up check has read the feed and stays out of sight.
  ASSERT_TRUE(eventually([&] { return feedRequests() == 2; }));
  std::this_thread::sleep_for(2s);
  EXPECT_EQ("Round Trip — Update failed", display.run("xdotool getwindowname " + failure));
  EXPECT_EQ("", display.run("xdotool search --onlyvisible --name 'Update available$' || true"));
  testsupport::ChildProcess::adopt(restarted).stop();

  // A later start remembers: its check finds nothing to offer.
  startVersion1(feed);
  awaitUpdateWindow("Up to date");
  program1->stop();

  // A new build of 2.0.0 is new signed data: it is offered again, and installs.
  publishVersion2(PROGRAM_2, 3);
  startVersion1(feed);
  pressKeys(awaitUpdateWindow("Update available"), "Tab Tab Tab Return");
  pressKeys(awaitUpdateWindow("Ready to install"), "Tab Tab Return");
  expectNewVersionInstalled();
}

}  // namespace
}  // namespace updater
