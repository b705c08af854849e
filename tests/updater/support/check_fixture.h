#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "foundation/clock.h"
#include "foundation/event_loop.h"
#include "nginx_server.h"
#include "recording_user_driver.h"
#include "temporary_folder.h"
#include "test_pki.h"
#include "test_publisher.h"
#include "updater/standard_updater.h"

namespace updater::testing {

// The application whose feeds the checks read.
inline constexpr const char* kApplicationId = "org.example.counter";

// A feed host on loopback: nginx over HTTPS with a certificate from a test authority, serving
// what the publisher publishes; a second authority vouches for nothing the host serves.
struct LoopbackFeedHost {
  TemporaryFolder folder;
  testsupport::CertificateAuthority authority =
      testsupport::makeCertificateAuthority(folder / "pki", "Updater Test CA");
  testsupport::CertificateAuthority otherAuthority =
      testsupport::makeCertificateAuthority(folder / "pki", "Unrelated CA");
  testsupport::ServerCertificate certificate =
      testsupport::issueServerCertificate(authority, folder / "pki");
  TestPublisher publisher{folder / "www"};
  testsupport::NginxServer nginx{folder / "nginx", folder / "www", certificate};
};

// The updater's side of whole checks: a loop on a virtual clock, a recording driver and a home
// for the updater's files.
class CheckFixture : public ::testing::Test {
 protected:
  // For checks of kApplicationId 1.0.0 on Linux x86-64 that trust `key`, with no jitter.
  UpdaterEnvironment environment(const PublicKey& key);

  // Asks for one interactive check of the feed at `feedUrl`, as the program does.
  static void startCheck(StandardUpdater& updater, const std::string& feedUrl);
  // Runs the loop until the check in progress has ended.
  void finishCheck(const StandardUpdater& updater);
  // Runs one interactive check of the feed at `feedUrl` to its end.
  void check(StandardUpdater& updater, const std::string& feedUrl);

  TemporaryFolder home;
  foundation::VirtualClock clock{
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())};
  foundation::ManualEventLoop loop{clock};
  std::shared_ptr<RecordingUserDriver> driver = std::make_shared<RecordingUserDriver>();
};

}  // namespace updater::testing
