// One update from an installed tree to a new one, through the whole archive and through a delta:
// the bytes downloaded, and the time from the user's Install to the new version running. The
// check runs against nginx on loopback over HTTPS, the delta is made by the publisher's own code,
// and the real install helper tries it, rebuilds, unpacks, swaps and starts the new version.
//
//   updater_delta_bench OLD_TREE NEW_TREE PROGRAM [RUNS]
//
// PROGRAM is the program the helper starts, relative to the trees; it must report its start
// through UPDATER_HEALTH_MARKER as every program on the updater does. Prints one line per way.
#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "child_process.h"
#include "nginx_server.h"
#include "recording_user_driver.h"
#include "release_delta.h"
#include "task_outcome.h"
#include "temporary_folder.h"
#include "test_pki.h"
#include "test_publisher.h"
#include "updater/install/delta_trial.h"
#include "updater/install/install_request.h"
#include "updater/install/installation.h"

namespace {

namespace fs = std::filesystem;
using namespace updater;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Measure {
  std::uint64_t bytes = 0;
  double downloadMs = 0;  // Install to ready: the download, and the delta's trial
  double installMs = 0;   // ready to the new version running
};

class Bench {
 public:
  Bench(fs::path oldTree, fs::path newTree, std::string program)
      : _oldTree(std::move(oldTree)), _newTree(std::move(newTree)), _program(std::move(program)) {
    pack(_oldTree, _folder / "counter-1.0.0-linux-x86_64.tar.gz");
    pack(_newTree, _folder / "counter-2.0.0-linux-x86_64.tar.gz");
    _delta = publisher::makeDelta(
        {_folder / "counter-1.0.0-linux-x86_64.tar.gz", *Version::parse("1.0.0")},
        {_folder / "counter-2.0.0-linux-x86_64.tar.gz", *Version::parse("2.0.0")},
        install::hostNameRules());
  }

  Measure run(bool withDelta, int number) {
    const fs::path tree = _folder / ("installed-" + std::to_string(number));
    fs::copy(_oldTree, tree, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    publish(withDelta, number);
    auto driver = std::make_shared<testing::RecordingUserDriver>(UpdateChoice::install);
    foundation::VirtualClock clock{
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
    foundation::ManualEventLoop loop{clock};
    UpdaterEnvironment environment;
    environment.manifest = {
        "org.example.counter", "Counter", "1.0.0", {_publisher.publicKey()}, {}};
    environment.loop = &loop;
    environment.driver = driver;
    environment.stateFile = _folder / ("state-" + std::to_string(number));
    environment.cacheFolder = _folder / ("cache-" + std::to_string(number));
    environment.transport.caFile = _authority.certificate;
    environment.platform = {"linux", "x86_64"};
    environment.tryDelta = install::deltaTrialFor(
        {.tree = tree, .executable = tree / _program, .helper = INSTALL_HELPER});
    StandardUpdater updater(std::move(environment));
    testing::TaskOutcome taken;
    const auto start = Clock::now();
    testing::startTask(updater.setFeedUrl(_nginx.url("/appcast.xml")), taken);
    testing::startTask(updater.checkForUpdates(false), taken);
    if (!testing::pumpUntil(
            loop, [&] { loop.runUntilIdle(); }, [&] { return !updater.checkInProgress(); }) ||
        !driver->readyFile()) {
      throw std::runtime_error("the check did not get the release ready");
    }
    const auto ready = Clock::now();

    UpdateOffer offer = driver->offers().front();
    if (driver->readyFile()->extension() == ".delta") offer.delta = offer.download.deltas.front();
    install::InstallRequest request = install::requestFor(offer, *driver->readyFile());
    request.trustedKeys = {_publisher.publicKey()};
    request.installedTree = tree;
    request.relaunch = tree / _program;
    request.resultFile = _folder / ("result-" + std::to_string(number));
    if (auto failed = install::startInstallHelper(INSTALL_HELPER, request)) {
      throw std::runtime_error(*failed);
    }
    std::optional<install::InstallResult> result;
    while (!result) {
      std::this_thread::sleep_for(1ms);
      result = install::takeInstallResult(request.resultFile);
    }
    const auto running = Clock::now();
    // The helpers and the versions they started end by themselves; this process adopted them.
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    if (!result->succeeded) throw std::runtime_error(result->message + ": " + result->detail);
    const auto ms = [](auto duration) {
      return std::chrono::duration<double, std::milli>(duration).count();
    };
    return {fs::file_size(*driver->readyFile()), ms(ready - start), ms(running - ready)};
  }

  std::uint64_t archiveBytes() const {
    return fs::file_size(_folder / "counter-2.0.0-linux-x86_64.tar.gz");
  }

 private:
  static void pack(const fs::path& tree, const fs::path& archive) {
    testsupport::runOrThrow({"tar", "-C", tree.string(), "-czf", archive.string(), "."});
  }

  // The release, and its delta when asked for, under names of this run so that nothing staged
  // by an earlier run is taken for it.
  void publish(bool withDelta, int number) {
    const std::string archive = "counter-2.0.0-" + std::to_string(number) + ".tar.gz";
    Download download = _publisher.publishFile(
        archive, testing::readFile(_folder / "counter-2.0.0-linux-x86_64.tar.gz"),
        _nginx.url("/" + archive));
    download.type = "application/gzip";
    if (withDelta) {
      const std::string name = "counter-1.0.0-to-2.0.0-" + std::to_string(number) + ".delta";
      const Download delta = _publisher.publishFile(name, _delta, _nginx.url("/" + name));
      download.deltas.push_back(
          {*Version::parse("1.0.0"), delta.url, delta.length, delta.signature});
    }
    Release release = testing::makeRelease("2.0.0", std::chrono::system_clock::now() - 1h);
    release.downloads = {download};
    Feed feed;
    feed.applicationId = "org.example.counter";
    feed.serial = static_cast<std::uint64_t>(number);
    feed.releases = {release};
    _publisher.publishFeed("appcast.xml", feed);
  }

  fs::path _oldTree;
  fs::path _newTree;
  std::string _program;
  testing::TemporaryFolder _folder;
  testsupport::CertificateAuthority _authority =
      testsupport::makeCertificateAuthority(_folder / "pki", "Bench CA");
  testing::TestPublisher _publisher{_folder / "www"};
  testsupport::NginxServer _nginx{_folder / "nginx", _folder / "www",
                                  testsupport::issueServerCertificate(_authority, _folder / "pki")};
  std::string _delta;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s OLD_TREE NEW_TREE PROGRAM [RUNS]\n", argv[0]);
    return 2;
  }
  // The versions the helper starts are adopted by this process, which reaps them.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  const int runs = argc > 4 ? std::atoi(argv[4]) : 5;
  try {
    Bench bench(argv[1], argv[2], argv[3]);
    int number = 0;
    std::printf("archive %llu bytes\n", static_cast<unsigned long long>(bench.archiveBytes()));
    for (const bool withDelta : {false, true}) {
      std::vector<double> download;
      std::vector<double> install;
      std::vector<double> total;
      std::uint64_t bytes = 0;
      for (int run = 0; run < runs; ++run) {
        const Measure measured = bench.run(withDelta, ++number);
        bytes = measured.bytes;
        download.push_back(measured.downloadMs);
        install.push_back(measured.installMs);
        total.push_back(measured.downloadMs + measured.installMs);
      }
      std::printf(
          "%-13s %10llu bytes (%5.1f %%)  install to ready %7.1f ms  ready to running "
          "%7.1f ms  total %7.1f ms (median of %d)\n",
          withDelta ? "delta" : "whole archive", static_cast<unsigned long long>(bytes),
          100.0 * static_cast<double>(bytes) / static_cast<double>(bench.archiveBytes()),
          median(download), median(install), median(total), runs);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "updater_delta_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
