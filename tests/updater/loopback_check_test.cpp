// Whole checks against a real nginx on loopback over HTTPS, with a certificate authority and a
// publisher key made when the suite starts.
#include <gtest/gtest.h>

#include <limits>

#include "check_fixture.h"
#include "foundation/awaitables.h"
#include "foundation/event_loop.h"
#include "recording_user_driver.h"
#include "stalling_server.h"
#include "task_outcome.h"
#include "temporary_folder.h"
#include "test_publisher.h"
#include "updater/standard_updater.h"

namespace updater {
namespace {

using namespace std::chrono_literals;

// Each test publishes signed feeds and files into the web root of one shared host, lets a
// StandardUpdater check a feed URL, and then compares what the recording driver was told, which
// files are in staging and which statuses nginx logged. The host lives for the whole suite, so
// tests keep to their own folders and their files and request logs do not mix. Settings, cache and
// staging lie under the fixture's home, which is how a second updater in the same test sees what
// the first one saved. Feeds must be published before the check that reads them.
class LoopbackCheckTest : public testing::CheckFixture {
 protected:
  static void SetUpTestSuite() { host = new testing::LoopbackFeedHost(); }
  static void TearDownTestSuite() {
    delete host;
    host = nullptr;
  }

  // The path needs its leading slash here, while the publisher's functions take the same path
  // without one.
  static std::string url(const std::string& path) { return host->nginx.url(path); }

  // This hides the fixture's function of the same name, hence the qualified call. It adds the
  // suite's own authority as CA file, without which the server's certificate would not verify.
  UpdaterEnvironment environment() {
    UpdaterEnvironment environment = CheckFixture::environment(host->publisher.publicKey());
    environment.transport.caFile = host->authority.certificate;
    return environment;
  }

  // The default serial of 10 is the baseline for the tests about order: a feed meant to follow
  // another passes a higher one, such as 11. Expiry is counted from the fixture's clock, the same
  // one the expired row subtracts from.
  Feed feed(std::vector<Release> releases, std::uint64_t serial = 10) {
    Feed made;
    made.title = "Counter";
    made.applicationId = testing::kApplicationId;
    made.serial = serial;
    made.expires = clock.wallNow() + 24h;
    made.releases = std::move(releases);
    return made;
  }

  // A release whose file is published under `folder` with a valid signature.
  Release release(const std::string& folder, const std::string& version,
                  const std::string& content = std::string(std::size_t{64} * 1024, 'r')) {
    Release made = testing::makeRelease(version, clock.wallNow() - 1h);
    const std::string path = folder + "/counter-" + version + ".bin";
    // The file is published at once, under a path made of folder and version only. A second call
    // with the same pair therefore publishes to the same address, which is how a new build of
    // 1.1.0 is made further down.
    made.downloads.push_back(host->publisher.publishFile(path, content, url("/" + path)));
    return made;
  }

  // Runs one check to its end and hands back the updater so that a test can read its state or
  // check again. A caller that drops the result destroys the updater there, and what remains is
  // what was saved under home.
  std::unique_ptr<StandardUpdater> checkedUpdater(const std::string& feedPath,
                                                  UpdaterEnvironment env) {
    auto updater = std::make_unique<StandardUpdater>(std::move(env));
    check(*updater, url(feedPath));
    return updater;
  }
  std::unique_ptr<StandardUpdater> checkedUpdater(const std::string& feedPath) {
    return checkedUpdater(feedPath, environment());
  }

  // A failed ASSERT in here leaves only this helper, and the test goes on after the call. With the
  // default detailPart the search matches at position 0, so the detail is then not tested.
  void expectFailure(CheckFailureKind kind, const std::string& detailPart = "") {
    ASSERT_TRUE(driver->lastFailure()) << ::testing::PrintToString(driver->events());
    EXPECT_EQ(kind, driver->lastFailure()->kind) << driver->lastFailure()->detail;
    EXPECT_FALSE(driver->lastFailure()->message.empty());
    EXPECT_NE(std::string::npos, driver->lastFailure()->detail.find(detailPart))
        << driver->lastFailure()->detail;
    EXPECT_EQ(std::vector<std::string>{}, stagedFiles()) << "nothing is kept or installed";
  }

  // Every file in the staging folder, partial ones included.
  std::vector<std::string> stagedFiles() const {
    std::vector<std::string> files;
    const auto staging = home / "cache/downloads";
    // Iterating over a missing directory throws, and a check that never got as far as a download
    // may not have made one.
    if (!std::filesystem::exists(staging)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(staging)) {
      // Only the file name is kept, so cache/downloads/1.1.0/counter-1.1.0.bin.part is listed as
      // counter-1.1.0.bin.part. Directory order is unspecified, so comparing a list of several
      // files would need a sort first.
      if (entry.is_regular_file()) files.push_back(entry.path().filename().string());
    }
    return files;
  }

  // A raw pointer because the suite's set-up and tear-down decide its lifetime; it is null before
  // the first and after the second.
  static testing::LoopbackFeedHost* host;
};

testing::LoopbackFeedHost* LoopbackCheckTest::host = nullptr;

TEST_F(LoopbackCheckTest, upToDateWhenNothingNewer) {
  // Version 1.0.0 leads to "up to date" here while 1.1.0 is offered in the tests below, so an
  // equal version does not count as newer.
  host->publisher.publishFeed("current/appcast.xml", feed({release("current", "1.0.0")}));
  checkedUpdater("/current/appcast.xml");
  EXPECT_EQ((std::vector<std::string>{"checking interactive", "up to date"}), driver->events());
}

TEST_F(LoopbackCheckTest, theFirstRequestWaitsForTheStartupGate) {
  host->publisher.publishFeed("gate/appcast.xml", feed({release("gate", "1.0.0")}));
  UpdaterEnvironment env = environment();
  // The gate is a one-hour sleep on the test's loop, so it opens when the test advances the time
  // and no real hour passes.
  env.beforeFirstRequest = [this]() -> foundation::Task<void> {
    auto opened = foundation::sleepFor(loop, 1h);
    co_await opened;
  };
  StandardUpdater updater(std::move(env));
  // The check is only started here, because waiting for it to finish would never get past the
  // closed gate. The wrapper ends the test if starting already failed.
  ASSERT_NO_FATAL_FAILURE(startCheck(updater, url("/gate/appcast.xml")));
  loop.runUntilIdle();
  // The user is told about the check while the gate is still closed; it is the request that waits,
  // as the empty log shows.
  EXPECT_EQ((std::vector<std::string>{"checking interactive"}), driver->events());
  EXPECT_EQ("", host->nginx.statusesFor("/gate/appcast.xml"));

  // Advancing by exactly the length of the sleep opens the gate, and finishCheck then sees the
  // same check through to its result.
  loop.advance(1h);
  finishCheck(updater);
  EXPECT_EQ((std::vector<std::string>{"checking interactive", "up to date"}), driver->events());
  EXPECT_EQ("200", host->nginx.statusesFor("/gate/appcast.xml"));
}

TEST_F(LoopbackCheckTest, newerReleaseIsDownloadedAndVerified) {
  // The size, 3145733 bytes, is no multiple of a usual buffer size, so the last piece is a short
  // one. The pattern repeats every 253 bytes, an odd number, so data shifted by a power of two
  // does not match: 4096 % 253 is 48, and byte 4096 differs from byte 0.
  std::string content(3 * 1024 * 1024 + 5, '\0');
  for (std::size_t index = 0; index < content.size(); ++index) {
    content[index] = static_cast<char>(index % 253);
  }
  // The newest release stands between two older ones, so taking the first or the last entry of the
  // feed would not pass.
  host->publisher.publishFeed("newer/appcast.xml",
                              feed({release("newer", "1.0.0"), release("newer", "1.1.0", content),
                                    release("newer", "0.9")}));
  driver->setAnswer(UpdateChoice::install);
  auto updater = checkedUpdater("/newer/appcast.xml");

  EXPECT_EQ((std::vector<std::string>{"checking interactive", "offered 1.1.0", "downloading 1.1.0",
                                      "ready 1.1.0"}),
            driver->events());
  ASSERT_TRUE(driver->readyFile());
  EXPECT_EQ(content, testing::readFile(*driver->readyFile()));
  ASSERT_FALSE(driver->progress().empty());
  // The last progress report has to equal the full size, so a bar driven by it reaches its end.
  EXPECT_EQ(content.size(), driver->progress().back());
  // Accepting the feed records its serial under the key that signed it; the replay tests build on
  // this entry.
  EXPECT_EQ(10u, updater->state().highestSerials.at(host->publisher.publicKey()));
}

TEST_F(LoopbackCheckTest, aPackageManagersCopyIsOfferedTheUpdateButNeverDownloadsIt) {
  host->publisher.publishFeed("managed/appcast.xml", feed({release("managed", "1.1.0")}));
  UpdaterEnvironment env = environment();
  env.managedByPackageManager = true;
  // Even a driver that answers Install gets nothing downloaded.
  driver->setAnswer(UpdateChoice::install);
  checkedUpdater("/managed/appcast.xml", std::move(env));

  EXPECT_EQ((std::vector<std::string>{"checking interactive", "offered 1.1.0"}), driver->events());
  ASSERT_EQ(1u, driver->offers().size());
  // The offer itself carries the flag, so a driver can tell from it that this copy is not updated
  // by the updater.
  EXPECT_TRUE(driver->offers().front().managedByPackageManager);
  EXPECT_EQ("200", host->nginx.statusesFor("/managed/appcast.xml"));
  // The empty log shows that the file was not even requested, which an empty staging folder alone
  // would not prove.
  EXPECT_EQ("", host->nginx.statusesFor("/managed/counter-1.1.0.bin"));
  EXPECT_EQ(std::vector<std::string>{}, stagedFiles());
}

TEST_F(LoopbackCheckTest, resumesAPartialDownloadWithARange) {
  const std::string content(std::size_t{512} * 1024, 'p');
  host->publisher.publishFeed("resume/appcast.xml", feed({release("resume", "1.1.0", content)}));
  // A partial download is found by its place: a folder named after the version, then the file name
  // with .part added. Here 200 of 512 KiB are already present.
  testing::writeFile(home / "cache/downloads/1.1.0/counter-1.1.0.bin.part",
                     content.substr(0, std::size_t{200} * 1024));
  driver->setAnswer(UpdateChoice::install);
  checkedUpdater("/resume/appcast.xml");
  ASSERT_TRUE(driver->readyFile()) << ::testing::PrintToString(driver->events());
  EXPECT_EQ(content, testing::readFile(*driver->readyFile()));
  // Status 206 means the server sent only a range. A 200 would mean that the download began again
  // from the first byte, which the content comparison cannot reveal.
  EXPECT_EQ("206", host->nginx.statusesFor("/resume/counter-1.1.0.bin"));
}

// Files under /slow/ arrive at 128 KiB/s: a download of 4 MiB would take half a minute, longer
// than a check is waited for, so finishing at all shows that the stop took effect.
TEST_F(LoopbackCheckTest, cancelledDownloadStopsQuietlyAndResumesWhenAcceptedAgain) {
  // The pattern repeats every 251 bytes, so a resumed part joined at a wrong offset would show in
  // the comparison at the end, unless it were off by a multiple of 251.
  std::string content(std::size_t{4} * 1024 * 1024, '\0');
  for (std::size_t index = 0; index < content.size(); ++index) {
    content[index] = static_cast<char>(index % 251);
  }
  host->publisher.publishFeed("slow/cancel/appcast.xml",
                              feed({release("slow/cancel", "1.1.0", content)}));
  driver->setAnswer(UpdateChoice::install);
  // The driver cancels once 64 KiB are reported, which leaves a partial file of at least that size
  // and well below 4 MiB.
  driver->cancelDownloadAt(std::uint64_t{64} * 1024);
  auto updater = checkedUpdater("/slow/cancel/appcast.xml");

  EXPECT_EQ((std::vector<std::string>{"checking interactive", "offered 1.1.0", "downloading 1.1.0",
                                      "cancelled"}),
            driver->events())
      << "a cancel is the user's own doing: no error follows it";
  // A cancel keeps the partial file, unlike a failed check, after which expectFailure wants
  // staging empty.
  EXPECT_EQ(std::vector<std::string>{"counter-1.1.0.bin.part"}, stagedFiles());
  const auto partial = home / "cache/downloads/1.1.0/counter-1.1.0.bin.part";
  EXPECT_GE(std::filesystem::file_size(partial), 64u * 1024);
  EXPECT_LT(std::filesystem::file_size(partial), content.size());

  // Accepted again, from a feed whose copy of the same release is not slowed down.
  host->publisher.publishFeed("resumed/appcast.xml",
                              feed({release("resumed", "1.1.0", content)}, 11));
  // A new driver starts with an empty event list and without the cancel point, so this download
  // can run to its end.
  driver = std::make_shared<testing::RecordingUserDriver>(UpdateChoice::install);
  // The address differs from the first one, but version and file name are the same, so the partial
  // file is found again and continued. The feed has serial 11 because 10 has already been
  // accepted.
  updater = checkedUpdater("/resumed/appcast.xml");
  ASSERT_TRUE(driver->readyFile()) << ::testing::PrintToString(driver->events());
  EXPECT_EQ(content, testing::readFile(*driver->readyFile()));
  EXPECT_EQ("206", host->nginx.statusesFor("/resumed/counter-1.1.0.bin"));
}

TEST_F(LoopbackCheckTest, updaterGoingAwayStopsItsDownload) {
  const std::string content(std::size_t{4} * 1024 * 1024, 'g');
  host->publisher.publishFeed("slow/away/appcast.xml",
                              feed({release("slow/away", "1.1.0", content)}));
  driver->setAnswer(UpdateChoice::install);
  auto updater = std::make_unique<StandardUpdater>(environment());
  ASSERT_NO_FATAL_FAILURE(startCheck(*updater, url("/slow/away/appcast.xml")));
  // Waiting for progress above zero makes sure that bytes are arriving when the updater is
  // destroyed; otherwise there might be no partial file to look at.
  ASSERT_TRUE(testing::pumpUntil(
      loop, [this] { loop.runUntilIdle(); },
      [&] { return !driver->progress().empty() && driver->progress().back() > 0; }));

  // This is a copy, taken before the updater goes, so an event reported during or after its
  // destruction shows as a difference.
  const auto eventsBefore = driver->events();
  // Staging is examined directly after this. A destructor that let the download finish would leave
  // the complete file instead of a shorter .part.
  updater.reset();

  EXPECT_EQ(std::vector<std::string>{"counter-1.1.0.bin.part"}, stagedFiles())
      << "the download was stopped, not waited for";
  EXPECT_LT(std::filesystem::file_size(home / "cache/downloads/1.1.0/counter-1.1.0.bin.part"),
            content.size());
  // The stopped download's result is queued on the loop; the check it was for went with the
  // updater, so a loop that goes on running resumes nothing.
  loop.runUntilIdle();
  EXPECT_EQ(eventsBefore, driver->events());
}

TEST_F(LoopbackCheckTest, skippedVersionIsNotOfferedAgainAndAnUnchangedFeedCostsA304) {
  host->publisher.publishFeed("skip/appcast.xml", feed({release("skip", "1.1.0")}));
  driver->setAnswer(UpdateChoice::skip);
  // The driver answers the offer with skip, which puts 1.1.0 into the state, and the second check
  // by the same updater finds nothing else to offer.
  auto updater = checkedUpdater("/skip/appcast.xml");
  check(*updater, url("/skip/appcast.xml"));
  EXPECT_EQ((std::vector<std::string>{"checking interactive", "offered 1.1.0",
                                      "checking interactive", "up to date"}),
            driver->events());
  EXPECT_EQ("1.1.0", updater->state().skippedVersion);
  // The first request fetches the feed and the second is answered with 304, so the feed's content
  // is not sent again.
  EXPECT_EQ("200 304", host->nginx.statusesFor("/skip/appcast.xml"));
  EXPECT_EQ(std::vector<std::string>{}, stagedFiles());
}

// The release the install helper refused after the last run: no check offers it again, in this
// run or a later one, until a new build of it is published.
TEST_F(LoopbackCheckTest, aReleaseThatFailedToInstallIsLeftOutUntilItsSignedDataChanges) {
  // The release is made once and used for both the feed and the fingerprint, so the fingerprint
  // matches what the check will find.
  const Release failed = release("failed", "1.1.0");
  host->publisher.publishFeed("failed/appcast.xml", feed({failed}, 10));
  {
    StandardUpdater updater(environment());
    // The fingerprint covers the release together with the chosen download, not the version alone,
    // which is why the same 1.1.0 can be offered again later. Reporting the failure also tells the
    // driver, hence "install failed" as the first event.
    updater.installFailed(FailedRelease{"1.1.0", releaseFingerprint({failed, failed.downloads[0]})},
                          {CheckFailureKind::install, "The update could not be installed.", "x"});
    check(updater, url("/failed/appcast.xml"));
  }
  // The first updater was destroyed at the end of the block, so this one can know about the failed
  // release only from what was saved.
  StandardUpdater later(environment());
  check(later, url("/failed/appcast.xml"));
  // Version 1.1.0 stays, but other content changes the download's signed data and with it the
  // fingerprint. The serial rises to 11 so that the feed counts as newer than the one already
  // seen.
  host->publisher.publishFeed("failed/appcast.xml",
                              feed({release("failed", "1.1.0", "a new build")}, 11));
  check(later, url("/failed/appcast.xml"));
  // The three checks are the first updater's, the later one's on the same feed, and the later
  // one's after the new build; only the last leads to an offer.
  EXPECT_EQ((std::vector<std::string>{"install failed", "checking interactive", "up to date",
                                      "checking interactive", "up to date", "checking interactive",
                                      "offered 1.1.0"}),
            driver->events());
}

// Try again in the failure's window is the user's own check: it offers the release once more.
TEST_F(LoopbackCheckTest, tryingAgainAfterAFailedInstallOffersTheReleaseAgain) {
  const Release failed = release("retry", "1.1.0");
  host->publisher.publishFeed("retry/appcast.xml", feed({failed}));
  StandardUpdater updater(environment());
  updater.installFailed(FailedRelease{"1.1.0", releaseFingerprint({failed, failed.downloads[0]})},
                        {CheckFailureKind::install, "The update could not be installed.", "x"});
  // An ordinary interactive check still leaves the release out, so the offer that follows is due
  // to tryAgain and not to the check being interactive.
  check(updater, url("/retry/appcast.xml"));
  // This starts another check on the same updater, and finishCheck has to run it to its end before
  // the events are compared.
  driver->tryAgain();
  finishCheck(updater);
  EXPECT_EQ((std::vector<std::string>{"install failed", "checking interactive", "up to date",
                                      "checking interactive", "offered 1.1.0"}),
            driver->events());
  // Trying again removes the entry from the state, so later checks are not held back by it either.
  EXPECT_TRUE(updater.state().failedReleases.empty());
}

TEST_F(LoopbackCheckTest, releaseForAnotherPlatformOnlyIsNotOffered) {
  Release windowsOnly = release("platform", "1.1.0");
  // The change is made before the feed is published, so it is part of the signed data and the feed
  // itself stays valid.
  windowsOnly.downloads[0].os = "windows";
  host->publisher.publishFeed("platform/appcast.xml", feed({windowsOnly}));
  checkedUpdater("/platform/appcast.xml");
  EXPECT_EQ((std::vector<std::string>{"checking interactive", "up to date"}), driver->events());
}

TEST_F(LoopbackCheckTest, downloadWithABadSignatureIsDeleted) {
  Release tampered = release("badsig", "1.1.0", std::string(100'000, 'a'));
  // The file is replaced after release() has signed the original. The length stays at 100000
  // bytes, so the length check passes and only the signature can refuse it.
  testing::writeFile(host->folder / "www/badsig/counter-1.1.0.bin", std::string(100'000, 'b'));
  host->publisher.publishFeed("badsig/appcast.xml", feed({tampered}));
  driver->setAnswer(UpdateChoice::install);
  checkedUpdater("/badsig/appcast.xml");
  expectFailure(CheckFailureKind::downloadSignature, "signature");
}

TEST_F(LoopbackCheckTest, downloadLongerThanDeclaredIsCutOffAndDeleted) {
  Release longer = release("long", "1.1.0", std::string(300'000, 'l'));
  // The server still holds 300000 bytes while the feed declares 200000. The expected failure is
  // the length and not the signature, so the excess is noticed without judging the whole file.
  longer.downloads[0].length = 200'000;
  host->publisher.publishFeed("long/appcast.xml", feed({longer}));
  driver->setAnswer(UpdateChoice::install);
  checkedUpdater("/long/appcast.xml");
  expectFailure(CheckFailureKind::downloadTooLarge, "declared length of 200000");
}

TEST_F(LoopbackCheckTest, feedRefusals) {
  // Each row publishes one feed and names the refusal it must lead to.
  struct Row {
    std::string name;
    std::function<void(const std::string& path)> publish;
    CheckFailureKind kind;
    std::string detailPart;
  };
  const std::vector<Row> rows{
      {"altered",
       [&](const std::string& path) {
         host->publisher.publishFeed(path, feed({release("refusals", "1.0.0")}));
         std::string xml = testing::readFile(host->folder / "www" / path);
         // Both versions are five characters long, so the XML stays well formed and only the
         // signature fails. Were the version not found, replace would throw, so the row cannot
         // pass with an unaltered feed.
         xml.replace(xml.find("1.0.0"), 5, "9.9.9");
         testing::writeFile(host->folder / "www" / path, xml);
       },
       CheckFailureKind::feedSignature, "does not match"},
      {"other-application",
       [&](const std::string& path) {
         Feed other = feed({release("refusals", "1.1.0")});
         other.applicationId = "org.example.other";
         host->publisher.publishFeed(path, other);
       },
       CheckFailureKind::wrongApplication, "org.example.other"},
      {"expired",
       [&](const std::string& path) {
         Feed expired = feed({release("refusals", "1.1.0")});
         // One second past the expiry is enough; the signature is valid and the date alone
         // decides.
         expired.expires = clock.wallNow() - 1s;
         host->publisher.publishFeed(path, expired);
       },
       CheckFailureKind::expiredFeed, "expired"},
      {"malformed",
       [&](const std::string& path) {
         // The expected failure is a parsing error with a byte position, so these bytes have to
         // get past the signature check first.
         host->publisher.publishFeedBytes(path, "<rss version=\"2.0\"><channel><item></channel>");
       },
       CheckFailureKind::malformedFeed, "at byte"},
      {"unsigned",
       [&](const std::string& path) {
         host->publisher.publishFeed(path, feed({release("refusals", "1.1.0")}));
         // The signature lies beside the feed under the same name with .sig added. The feed itself
         // can still be fetched, so the 404 comes from the missing signature, and without one the
         // feed is refused.
         std::filesystem::remove(host->folder / "www" / (path + ".sig"));
       },
       CheckFailureKind::httpStatus, "404"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string path = "refusals/" + row.name + ".xml";
    row.publish(path);
    // This driver would accept an offer, so a feed that got through by mistake would go on to a
    // download and leave a file in staging.
    driver = std::make_shared<testing::RecordingUserDriver>(UpdateChoice::install);
    checkedUpdater("/" + path);
    expectFailure(row.kind, row.detailPart);
  }
}

TEST_F(LoopbackCheckTest, olderFeedReplayedIsRefused) {
  host->publisher.publishFeed("replay/new.xml", feed({release("replay", "1.0.0")}, 11));
  // The replayed feed holds the higher version, so without the serial check it would lead to an
  // offer.
  host->publisher.publishFeed("replay/old.xml", feed({release("replay", "1.1.0")}, 10));
  auto updater = checkedUpdater("/replay/new.xml");
  check(*updater, url("/replay/old.xml"));
  // The detail names the serial of the refused feed here and the highest accepted one below, and
  // each assertion looks for one of them.
  expectFailure(CheckFailureKind::replayedFeed, "serial 10");
  // The refused feed must not lower the mark: it stays at 11.
  EXPECT_EQ(11u, updater->state().highestSerials.at(host->publisher.publicKey()));
  // The serial survives a restart.
  driver = std::make_shared<testing::RecordingUserDriver>();
  checkedUpdater("/replay/old.xml");
  expectFailure(CheckFailureKind::replayedFeed, "serial 11");
}

TEST_F(LoopbackCheckTest, theSerialOutlivesALostOrDamagedStateFile) {
  // The cached copy of the last accepted feed keeps the serial when the state file does not; a
  // damaged one is kept aside.
  const std::string feedPath = "outlive/appcast.xml";
  host->publisher.publishFeed(feedPath, feed({release("outlive", "1.0.0")}, 21));
  // The updater is destroyed at the end of this statement, leaving both the state file and the
  // cached feed with serial 21 on disk.
  checkedUpdater("/" + feedPath);
  host->publisher.publishFeed(feedPath, feed({release("outlive", "1.1.0")}, 20));
  // One pass overwrites the state file and the other removes it. In both, the published feed has
  // serial 20 and the refusal must still name 21, which by then only the cached feed can supply.
  for (const std::string damage : {"garbage", ""}) {
    if (damage.empty()) {
      std::filesystem::remove(home / "config/updater-state");
    } else {
      testing::writeFile(home / "config/updater-state", damage);
    }
    driver = std::make_shared<testing::RecordingUserDriver>();
    checkedUpdater("/" + feedPath);
    expectFailure(CheckFailureKind::replayedFeed, "serial 21");
  }
  EXPECT_EQ("garbage", testing::readFile(home / "config/updater-state.damaged"))
      << "a damaged file is kept aside";
}

TEST_F(LoopbackCheckTest, serialsFromBeforeSerialsWereKeptPerKeyHoldForEveryKey) {
  host->publisher.publishFeed("unscoped/appcast.xml", feed({release("unscoped", "1.1.0")}, 30));
  // This state holds one serial that belongs to no key. It is one above the feed's 30, so the feed
  // is refused only if that serial is applied to the publisher's key.
  testing::writeFile(home / "config/updater-state", "format=1\nhighestSerial=31\n");
  auto updater = checkedUpdater("/unscoped/appcast.xml");
  expectFailure(CheckFailureKind::replayedFeed, "serial 31");
  // The single serial has been turned into an entry for the key and the old field is empty, even
  // though the check itself failed.
  EXPECT_EQ(31u, updater->state().highestSerials.at(host->publisher.publicKey()));
  EXPECT_FALSE(updater->state().unscopedSerial);
}

TEST_F(LoopbackCheckTest, aNextKeyRecoversFromASerialPoisonedWithALeakedKey) {
  // Whoever holds a leaked key signs the highest serial there is; the publisher moves to the next
  // key, which the installed build already trusts.
  const testing::TestPublisher nextKey{host->folder / "www"};
  auto env = environment();
  // The build trusts both keys from the start; a feed signed with the second would otherwise fail
  // at its signature before serials matter.
  env.manifest.publicKeys.push_back(nextKey.publicKey());
  host->publisher.publishFeed("poisoned/leaked.xml",
                              feed({}, std::numeric_limits<std::uint64_t>::max()));
  // Serial 12 is far below the one just accepted, yet it passes because each key has its own
  // highest serial.
  nextKey.publishFeed("poisoned/next.xml", feed({release("poisoned", "1.1.0")}, 12));
  host->publisher.publishFeed("poisoned/older.xml", feed({}, 12));

  // The environment is passed by copy, and both later checks use this same updater and therefore
  // the same serials.
  auto updater = checkedUpdater("/poisoned/leaked.xml", env);
  check(*updater, url("/poisoned/next.xml"));
  EXPECT_FALSE(driver->lastFailure()) << ::testing::PrintToString(driver->events());
  EXPECT_EQ(12u, updater->state().highestSerials.at(nextKey.publicKey()));

  // The serial is 12 again, but signed with the first key, whose mark is the largest 64-bit value,
  // 2^64 - 1. Moving to the next key does not lift that mark.
  check(*updater, url("/poisoned/older.xml"));
  expectFailure(CheckFailureKind::replayedFeed, "serial 18446744073709551615");
}

TEST_F(LoopbackCheckTest, transportRefusals) {
  host->publisher.publishFeed("transport/appcast.xml", feed({release("transport", "1.0.0")}));
  Feed large = feed({release("transport", "1.0.0")});
  // The notes alone are twice the 2048-byte cap set in the last row, so the feed exceeds it
  // whatever the rest of the XML adds.
  large.releases[0].releaseNotes = std::string(4096, 'n');
  host->publisher.publishFeed("transport/large.xml", large);

  struct Row {
    std::string name;
    std::string path;
    std::function<void(UpdaterEnvironment&)> adjust;
    CheckFailureKind kind;
    std::string detailPart;
  };
  const std::vector<Row> rows{
      {"redirect to http", "/redirect-to-http/transport/appcast.xml", nullptr,
       CheckFailureKind::insecureRedirect, "not HTTPS"},
      {"untrusted certificate", "/transport/appcast.xml",
       [](UpdaterEnvironment& env) { env.transport.caFile = host->otherAuthority.certificate; },
       CheckFailureKind::untrustedCertificate, "certificate"},
      {"not found", "/transport/missing.xml", nullptr, CheckFailureKind::httpStatus, "HTTP 404"},
      {"larger than the cap", "/transport/large.xml",
       [](UpdaterEnvironment& env) { env.feedLimits.maxBytes = 2048; },
       CheckFailureKind::feedTooLarge, "size limit"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    driver = std::make_shared<testing::RecordingUserDriver>();
    UpdaterEnvironment env = environment();
    // Rows without an adjustment hold an empty function, and calling one throws
    // std::bad_function_call.
    if (row.adjust) row.adjust(env);
    checkedUpdater(row.path, std::move(env));
    expectFailure(row.kind, row.detailPart);
  }

  // The counterpart to the first row: this redirect stays on HTTPS and the check succeeds, so it
  // is the change to HTTP that is refused and not redirects as such.
  driver = std::make_shared<testing::RecordingUserDriver>();
  checkedUpdater("/redirect/transport/appcast.xml");
  EXPECT_EQ((std::vector<std::string>{"checking interactive", "up to date"}), driver->events())
      << "redirects within HTTPS are followed";
}

TEST_F(LoopbackCheckTest, stallingServerTimesOut) {
  // Declared before the updater, so it is destroyed after it and the connection has a server for
  // as long as the updater exists.
  testsupport::StallingServer stalling;
  UpdaterEnvironment env = environment();
  // The short limit keeps the test quick, since this wait runs in real time against a real socket.
  env.transport.feedTimeout = 1s;
  auto updater = std::make_unique<StandardUpdater>(std::move(env));
  check(*updater, "https://127.0.0.1:" + std::to_string(stalling.port()) + "/appcast.xml");
  expectFailure(CheckFailureKind::timedOut, "too long");
}

TEST_F(LoopbackCheckTest, plainHttpAddressIsRefusedBeforeAnyRequest) {
  auto updater = std::make_unique<StandardUpdater>(environment());
  testing::TaskOutcome outcome;
  // The address uses the port nginx listens on, so a request sent by mistake would reach the
  // server whose log is read below.
  const std::string plain = "http://127.0.0.1:" + std::to_string(host->nginx.port()) + "/plain.xml";
  testing::startTask(updater->setFeedUrl(plain), outcome);
  // The error is read without running the loop first, so the refusal has to come before setFeedUrl
  // waits for anything.
  EXPECT_NE(std::string::npos, outcome.error.find("only https:// addresses are allowed"));
  EXPECT_EQ("", host->nginx.statusesFor("/plain.xml"));
}

}  // namespace
}  // namespace updater
