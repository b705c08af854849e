// scripts/make-release.sh end to end: it builds the real counter program twice (1.0.0, then
// 1.0.1), once for the whole suite, trusting a test key and a test authority and reading its feed
// from nginx on loopback. The tests look at the Debian packages, at the archive, and at an update:
// 1.0.0 is installed from its own archive, and the update to 1.0.1 out of the script's folder is
// checked, downloaded, verified and installed by the real updater and install helper, after which
// 1.0.1 runs from the installed folder.
#include <sys/prctl.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "foundation/event_loop.h"
#include "nginx_server.h"
#include "publisher_fixture.h"
#include "recording_user_driver.h"
#include "task_outcome.h"
#include "test_pki.h"
#include "test_publisher.h"
#include "updater/encoding.h"
#include "updater/install/install_request.h"
#include "updater/standard_updater.h"
#include "virtual_display.h"

namespace tools::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using updater::testing::readFile;

constexpr const char* kApplicationId = "org.example.release-test";
constexpr const char* kArchiveOf100 = "counter-demo-1.0.0-linux-x86_64.tar.gz";
constexpr const char* kArchiveOf101 = "counter-demo-1.0.1-linux-x86_64.tar.gz";
// The packages of the last build: the script makes the publisher's package afresh each time.
constexpr const char* kDebOf101 = "counter-demo_1.0.1-1_amd64.deb";
constexpr const char* kPublisherDebOf101 = "release-packages/counter-publish_1.0.1-1_amd64.deb";

using testsupport::eventually;

// The PIDs of processes running `program`, found by their executable's path.
std::vector<pid_t> processesRunning(const fs::path& program) {
  std::vector<pid_t> pids;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    if (fs::read_symlink(entry.path() / "exe", error) == program) pids.push_back(std::stoi(name));
  }
  return pids;
}

// The releases every test looks at, made once: the two builds take minutes. nginx serves the
// script's folder for the whole suite, since the builds read their feed from its address.
struct Releases {
  updater::testing::TemporaryFolder folder;
  testsupport::CertificateAuthority authority =
      testsupport::makeCertificateAuthority(folder / "pki", "Release Test CA");
  fs::path www = folder / "www";
  testsupport::NginxServer nginx{folder / "nginx", www,
                                 testsupport::issueServerCertificate(authority, folder / "pki")};
  fs::path key = folder / "release-key.pem";
  std::string publicKeyHex;
  // Why the releases could not be made; every test reports it.
  std::string failure;

  // Runs the script as a publisher would, with the test's key, authority and server.
  std::string make(const std::string& version) const {
    const ProgramRun run =
        runProgram({"bash", RELEASE_SCRIPT, "--version", version, "--key", key.string(),
                    "--url-prefix", nginx.url("/"), "--out", www.string(), "--build-dir",
                    RELEASE_BUILD_DIR, "--app-id", kApplicationId, "--ca-file", RELEASE_CA_FILE},
                   {.waitBound = 35min});  // two builds of the whole program on a cold cache
    return run.exitCode == 0 ? "" : "the release of " + version + " failed: " + describe(run);
  }

  void build() {
    const ProgramRun generated =
        runProgram({PUBLISHER_TOOL, "generate-key", "--output", key.string()});
    if (generated.exitCode != 0) {
      failure = "no release key: " + describe(generated);
      return;
    }
    publicKeyHex = generated.out.substr(0, generated.out.find('\n'));
    // The builds trust the authority at this fixed path; its content is made for this run.
    fs::copy_file(authority.certificate, RELEASE_CA_FILE, fs::copy_options::overwrite_existing);
    failure = make("1.0.0");
    if (failure.empty()) failure = make("1.0.1");
  }
};

class ReleaseScriptTest : public PublisherTest {
 protected:
  static void SetUpTestSuite() {
    releases = std::make_unique<Releases>();
    releases->build();
  }
  static void TearDownTestSuite() { releases.reset(); }

  void SetUp() override {
    ASSERT_EQ("", releases->failure);
    // The helper starts 1.0.1 and ends; this process adopts it, so it can end it by its PID.
    ASSERT_EQ(0, ::prctl(PR_SET_CHILD_SUBREAPER, 1));
    ::setenv("XDG_CONFIG_HOME", (folder / "home/config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (folder / "home/cache").c_str(), 1);
    ::setenv("DISPLAY", display.name().c_str(), 1);
  }

  void TearDown() override {
    program100.reset();
    for (pid_t pid : processesRunning(tree / "bin/counter_demo")) {
      testsupport::ChildProcess::adopt(pid).stop();
    }
  }

  void unpack(const fs::path& archive, const fs::path& into) {
    fs::create_directories(into);
    const ProgramRun run = runProgram({"tar", "-xzf", archive.string(), "-C", into.string()});
    ASSERT_EQ(0, run.exitCode) << describe(run);
  }

  void expectPackageHolds(const fs::path& deb, const std::vector<std::string>& files) {
    const ProgramRun contents = runProgram({"dpkg-deb", "--contents", deb.string()});
    ASSERT_EQ(0, contents.exitCode) << describe(contents);
    for (const std::string& file : files) {
      EXPECT_NE(std::string::npos, contents.out.find(" " + file + "\n")) << file << " in\n"
                                                                         << contents.out;
    }
  }

  // Errors are lines "E: <package>: <tag>"; warnings ("W:") are listed in docs/publishing.md.
  void expectNoLintianErrors(const fs::path& deb) {
    const ProgramRun lintian = runProgram({"lintian", "--no-tag-display-limit", deb.string()});
    EXPECT_EQ(std::string::npos, lintian.out.find("E: ")) << describe(lintian);
  }

  // The public half of the release key, as the builds trust it.
  static updater::PublicKey trustedKey() {
    return *updater::fixedFromHex<32>(releases->publicKeyHex);
  }

  static inline std::unique_ptr<Releases> releases;
  testsupport::VirtualDisplay display;
  // A name with a space: nothing on the way may split it.
  fs::path tree = folder / "Counter Demo";
  std::unique_ptr<testsupport::ChildProcess> program100;
};

// The Debian package of the build: the program, its helper and its data under /usr, what Debian
// asks of a package, the marker that tells the updater the package manager updates this copy, and
// libcurl among its dependencies although the program loads it only when it checks. The
// publisher's tool is a package of its own, kept out of the served folder.
TEST_F(ReleaseScriptTest, theDebianPackagesHoldWhatEachInstallsAndPassLintian) {
  const fs::path deb = releases->www / kDebOf101;
  const ProgramRun depends = runProgram({"dpkg-deb", "--field", deb.string(), "Depends"});
  ASSERT_EQ(0, depends.exitCode) << describe(depends);
  EXPECT_NE(std::string::npos, depends.out.find("libcurl4")) << depends.out;
  const std::string marker =
      "./usr/share/updater/" + std::string(kApplicationId) + ".package-managed";
  expectPackageHolds(
      deb, {"./usr/bin/counter_demo", "./usr/bin/updater_install_helper",
            "./usr/bin/updater_check_helper", "./usr/share/applications/counter-demo.desktop",
            "./usr/share/icons/hicolor/scalable/apps/counter-demo.svg",
            "./usr/share/counter-demo/fonts/Roboto-Regular.ttf",
            "./usr/share/doc/counter-demo/copyright",
            "./usr/share/doc/counter-demo/changelog.Debian.gz", marker});
  expectNoLintianErrors(deb);
  const fs::path publisherDeb = fs::path(RELEASE_BUILD_DIR) / kPublisherDebOf101;
  expectPackageHolds(publisherDeb,
                     {"./usr/bin/counter-publish", "./usr/share/doc/counter-publish/copyright",
                      "./usr/share/doc/counter-publish/changelog.Debian.gz"});
  expectNoLintianErrors(publisherDeb);
  EXPECT_FALSE(fs::exists(releases->www / publisherDeb.filename()));
}

// The archive is the tree the updater swaps in: the program's files, nothing of Debian's (with
// the marker, an unpacked archive could never update itself) and not the publisher's tool.
TEST_F(ReleaseScriptTest, theArchiveIsTheProgramsTreeWithNothingOfDebians) {
  ASSERT_NO_FATAL_FAILURE(unpack(releases->www / kArchiveOf100, tree));
  for (const std::string& notInTree : {std::string("share/updater"), std::string("share/doc"),
                                       std::string("bin/counter-publish")}) {
    EXPECT_FALSE(fs::exists(tree / notInTree)) << notInTree;
  }
  EXPECT_TRUE(fs::exists(tree / "bin/counter_demo"));
  EXPECT_TRUE(fs::exists(tree / "bin/updater_check_helper")) << "the program checks through it";
}

TEST_F(ReleaseScriptTest, anInstalledReleaseUpdatesItselfFromTheScriptsFolder) {
  ASSERT_NO_FATAL_FAILURE(unpack(releases->www / kArchiveOf100, tree));
  ASSERT_NO_FATAL_FAILURE(unpack(releases->www / kArchiveOf101, folder / "expected"));
  const testsupport::NginxServer& nginx = releases->nginx;

  // The installed 1.0.0 reads the feed and its signature from the script's folder at start, over
  // TLS with the test authority its build trusts.
  program100 = std::make_unique<testsupport::ChildProcess>(
      std::vector<std::string>{(tree / "bin/counter_demo").string()});
  ASSERT_TRUE(eventually([&] { return nginx.statusesFor("/appcast.xml.sig") == "200"; }))
      << "feed: '" << nginx.statusesFor("/appcast.xml") << "'";

  // What choosing Install does in 1.0.0: the updater checks, downloads and verifies 1.0.1...
  foundation::VirtualClock clock{
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
  foundation::ManualEventLoop loop{clock};
  auto driver =
      std::make_shared<updater::testing::RecordingUserDriver>(updater::UpdateChoice::install);
  updater::UpdaterEnvironment environment;
  environment.manifest = {kApplicationId, "Counter Demo", "1.0.0", {trustedKey()}, {}};
  environment.loop = &loop;
  environment.driver = driver;
  environment.stateFile = folder / "updater/state";
  environment.cacheFolder = folder / "updater/cache";
  environment.transport.caFile = RELEASE_CA_FILE;
  environment.platform = {"linux", "x86_64"};
  updater::StandardUpdater updater(std::move(environment));
  updater::testing::TaskOutcome taken;
  updater::testing::startTask(updater.setFeedUrl(nginx.url("/appcast.xml")), taken);
  updater::testing::startTask(updater.checkForUpdates(false), taken);
  ASSERT_TRUE(updater::testing::pumpUntil(
      loop, [&] { loop.runUntilIdle(); }, [&] { return !updater.checkInProgress(); }));
  ASSERT_EQ("", taken.error);
  ASSERT_EQ((std::vector<std::string>{"checking interactive", "offered 1.0.1", "downloading 1.0.1",
                                      "ready 1.0.1"}),
            driver->events());

  // ...and the install helper the archive put beside the program swaps the tree once 1.0.0 ends.
  updater::install::InstallRequest request;
  request.file = *driver->readyFile();
  request.download = driver->offers().front().download;
  request.trustedKeys = {trustedKey()};
  request.installedTree = tree;
  request.relaunch = tree / "bin/counter_demo";
  request.resultFile = folder / "last-install";
  request.waitFor = program100->pid();
  ASSERT_EQ(std::nullopt,
            updater::install::startInstallHelper(tree / "bin/updater_install_helper", request));
  program100->stop();

  ASSERT_TRUE(eventually([&] { return fs::exists(request.resultFile); }));
  const auto result = updater::install::takeInstallResult(request.resultFile);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->succeeded) << result->message << ": " << result->detail;
  // The previous tree goes only once 1.0.1 has drawn its first frame (the health marker).
  EXPECT_FALSE(fs::exists(tree.string() + ".previous"));
  EXPECT_EQ(readFile(folder / "expected/bin/counter_demo"), readFile(tree / "bin/counter_demo"));
  EXPECT_EQ(1u, processesRunning(tree / "bin/counter_demo").size());
}

}  // namespace
}  // namespace tools::testing
