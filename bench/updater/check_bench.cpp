// Whole checks against nginx on loopback over HTTPS: a first check (feed, signature, verify,
// parse, select) and a repeated one answered with 304 from the cached feed.
#include <chrono>
#include <cstdio>

#include "foundation/event_loop.h"
#include "nginx_server.h"
#include "recording_user_driver.h"
#include "task_outcome.h"
#include "temporary_folder.h"
#include "test_pki.h"
#include "test_publisher.h"
#include "updater/standard_updater.h"

namespace {

using namespace updater;
// Rounds in each series, and the divisor of its mean. It is independent of the 50 releases put
// into the feed below.
constexpr int kChecks = 50;

}  // namespace

int main() {
  testing::TemporaryFolder folder;
  const auto authority = testsupport::makeCertificateAuthority(folder / "pki", "Bench CA");
  const auto certificate = testsupport::issueServerCertificate(authority, folder / "pki");
  testing::TestPublisher publisher(folder / "www");
  testsupport::NginxServer nginx(folder / "nginx", folder / "www", certificate);

  // The updaters' event loop runs on this virtual clock, started at the present time; the
  // durations reported are taken from steady_clock instead.
  foundation::VirtualClock clock(std::chrono::system_clock::now());
  foundation::ManualEventLoop loop(clock);
  Feed feed;
  feed.title = "Counter";
  feed.applicationId = "org.example.counter";
  feed.serial = 1;
  // Versions 0.9.0 to 0.9.49 are all older than the installed 1.0.0, so a check has the whole feed
  // to go through and still ends as "up to date", which the success test below requires.
  for (int index = 0; index < 50; ++index) {
    Release release = testing::makeRelease("0.9." + std::to_string(index), clock.wallNow());
    release.downloads.push_back(publisher.publishFile("r.bin", "release", nginx.url("/r.bin")));
    feed.releases.push_back(release);
  }
  publisher.publishFeed("appcast.xml", feed);

  // Returns the mean in milliseconds, or -1 as soon as one check fails. Each call has its own home
  // folder, so the two series share no state or cache.
  auto timeChecks = [&](bool fresh) {
    double total = 0;
    testing::TemporaryFolder home;
    for (int round = 0; round < kChecks; ++round) {
      // Only the cache goes; the state file stays. Without this step a round finds what the round
      // before it stored.
      if (fresh) std::filesystem::remove_all(home.path() / "cache");
      UpdaterEnvironment environment;
      environment.manifest = {
          "org.example.counter", "Counter", "1.0.0", {publisher.publicKey()}, {}};
      environment.loop = &loop;
      auto driver = std::make_shared<testing::RecordingUserDriver>();
      environment.driver = driver;
      environment.stateFile = home / "state";
      environment.cacheFolder = home / "cache";
      environment.transport.caFile = authority.certificate;
      // Each round has a new updater, so what it learns from earlier rounds comes from the files
      // in home. It is built before the timer starts.
      StandardUpdater updater(std::move(environment));
      testing::TaskOutcome taken;
      const auto start = std::chrono::steady_clock::now();
      testing::startTask(updater.setFeedUrl(nginx.url("/appcast.xml")), taken);
      testing::startTask(updater.checkForUpdates(false), taken);
      if (!testing::pumpUntil(
              loop, [&] { loop.runUntilIdle(); }, [&] { return !updater.checkInProgress(); }) ||
          driver->events().back() != "up to date") {
        std::fprintf(stderr, "a check failed\n");
        return -1.0;
      }
      total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                   .count();
    }
    return total / kChecks;
  };
  const double full = timeChecks(true);
  const double unchanged = timeChecks(false);
  // A mean cannot be negative, so a value below 0 can only be the failure mark.
  if (full < 0 || unchanged < 0) return 1;
  std::printf(
      "full check against nginx on loopback (TLS, feed + signature, verify, parse): %.2f ms\n",
      full);
  std::printf("repeated check of an unchanged feed (304, cached copy re-verified):       %.2f ms\n",
              unchanged);
  std::printf("(mean of %d checks each; includes a fresh TLS connection per request)\n", kChecks);
  return 0;
}
