// Feeds from a folder of release archives: generated, added to, signed and checked with the
// tool, read back with the updater's own parser; bad input refused with no partial feed.
#include <limits>

#include "publisher_fixture.h"
#include "updater/encoding.h"
#include "updater/feed_parser.h"
#include "updater/feed_writer.h"
#include "updater/signature.h"

namespace tools::testing {
namespace {

using updater::testing::readFile;
using updater::testing::writeFile;

constexpr const char* kUrlPrefix = "https://updates.example.org/counter/";
constexpr const char* kApplicationId = "org.example.counter";

class FeedGenerationTest : public PublisherTest {
 protected:
  void SetUp() override { key = makeKey("release.pem"); }

  ProgramRun generate(const std::filesystem::path& archives, const std::filesystem::path& feed,
                      std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments{"generate-feed", "--key",           key.string(),
                                       "--archives",    archives.string(), "--url-prefix",
                                       kUrlPrefix,      "--app-id",        kApplicationId};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(feed.string());
    return tool(arguments,
                {.environment = {{"SOURCE_DATE_EPOCH",
                                  std::to_string(publication.time_since_epoch().count())}}});
  }

  // Today, so that the feeds made here have not expired when they are checked.
  const std::chrono::sys_seconds publication =
      std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());

  updater::Feed parsed(const std::filesystem::path& feed) {
    auto result = updater::parseFeed(readFile(feed));
    if (!result) ADD_FAILURE() << result.error().message;
    return result ? *result : updater::Feed{};
  }

  bool signedByUs(const std::filesystem::path& file, const updater::Signature& signature) {
    const updater::PublicKey trusted = *updater::fixedFromHex<32>(publicKeyHex);
    return updater::verifyBytes(updater::SignedContent::download, readFile(file), signature,
                                std::span(&trusted, 1));
  }

  std::filesystem::path key;
};

TEST_F(FeedGenerationTest, fillsInEverythingAndKeepsEarlierReleases) {
  const auto www = folder / "www";
  makeArchive(www, "counter-demo-1.0.0-linux-x86_64.tar.gz");
  makeArchive(www, "counter-demo-1.0.0-linux-arm64.tar.gz", "arm");
  writeFile(www / "counter-demo-1.0.0.txt", "First release.\nCounts & <remembers>.");
  writeFile(www / "README", "not a release; ignored");
  const auto feedFile = www / "appcast.xml";

  const ProgramRun first = generate(www, feedFile, {"--valid-days", "30"});
  ASSERT_EQ(0, first.exitCode) << describe(first);
  const updater::Feed feed = parsed(feedFile);
  EXPECT_EQ(kApplicationId, feed.applicationId);
  EXPECT_EQ(1u, feed.serial);
  ASSERT_TRUE(feed.expires);
  EXPECT_EQ(publication + std::chrono::days(30), *feed.expires);
  ASSERT_EQ(1u, feed.releases.size());
  const updater::Release& release = feed.releases[0];
  EXPECT_EQ("1.0.0", release.version.text());
  EXPECT_EQ("First release.\nCounts & <remembers>.", release.releaseNotes);
  EXPECT_EQ(publication, release.published);
  ASSERT_EQ(2u, release.downloads.size());
  for (const updater::Download& download : release.downloads) {
    const auto file = www / ("counter-demo-1.0.0-linux-" + download.arch + ".tar.gz");
    EXPECT_EQ("linux", download.os);
    EXPECT_EQ(kUrlPrefix + file.filename().string(), download.url);
    EXPECT_EQ(std::filesystem::file_size(file), download.length);
    EXPECT_EQ("application/gzip", download.type);
    EXPECT_TRUE(signedByUs(file, download.signature)) << download.arch;
  }

  makeArchive(www, "counter-demo-1.1.0-linux-x86_64.tar.gz", "newer");
  const ProgramRun second = generate(www, feedFile);
  ASSERT_EQ(0, second.exitCode) << describe(second);
  EXPECT_EQ("added 1.1.0 linux/x86_64\n", second.out.substr(0, second.out.find('\n') + 1));
  const updater::Feed updated = parsed(feedFile);
  EXPECT_EQ(2u, updated.serial);
  EXPECT_EQ(publication + std::chrono::days(90), updated.expires) << "the default validity";
  ASSERT_EQ(2u, updated.releases.size());
  EXPECT_EQ("1.1.0", updated.releases[0].version.text()) << "newest first";
  EXPECT_EQ("1.0.0", updated.releases[1].version.text());
  EXPECT_EQ(release.downloads[0].signature, updated.releases[1].downloads[0].signature);
  EXPECT_EQ(release.releaseNotes, updated.releases[1].releaseNotes);

  const std::string before = readFile(feedFile);
  const ProgramRun nothingNew = generate(www, feedFile);
  EXPECT_EQ(0, nothingNew.exitCode) << describe(nothingNew);
  EXPECT_NE(std::string::npos, nothingNew.out.find("left as it was"));
  EXPECT_EQ(before, readFile(feedFile));
  const ProgramRun renewed = generate(www, feedFile, {"--renew", "--valid-days", "3650"});
  ASSERT_EQ(0, renewed.exitCode) << describe(renewed);
  const updater::Feed renewedFeed = parsed(feedFile);
  EXPECT_EQ(3u, renewedFeed.serial) << "a renewed feed replaces the one before";
  EXPECT_EQ(publication + std::chrono::days(3650), renewedFeed.expires);
  EXPECT_EQ(2u, renewedFeed.releases.size());

  ASSERT_EQ(0, tool({"sign-feed", "--key", key.string(), feedFile.string()}).exitCode);
  const ProgramRun check = tool(
      {"check-feed", "--public-key", publicKeyHex, "--app-id", kApplicationId, feedFile.string()});
  EXPECT_EQ(0, check.exitCode) << describe(check);
  EXPECT_NE(std::string::npos, check.out.find("ok, 2 releases")) << check.out;
}

TEST_F(FeedGenerationTest, checkFeedReportsEveryProblem) {
  const auto www = folder / "www";
  makeArchive(www, "counter-demo-1.0.0-linux-x86_64.tar.gz");
  const auto tampered = makeArchive(www, "counter-demo-1.1.0-linux-x86_64.tar.gz", "AAAA");
  const auto removed = makeArchive(www, "counter-demo-1.2.0-linux-x86_64.tar.gz");
  const auto feedFile = www / "appcast.xml";
  ASSERT_EQ(0, generate(www, feedFile).exitCode);
  ASSERT_EQ(0, tool({"sign-feed", "--key", key.string(), feedFile.string()}).exitCode);

  // Same length, other bytes; a missing file; a feed changed after signing.
  std::string bytes = readFile(tampered);
  bytes[bytes.size() / 2] ^= 0x20;
  writeFile(tampered, bytes);
  std::filesystem::remove(removed);
  writeFile(feedFile, readFile(feedFile) + "\n");

  const ProgramRun check = tool({"check-feed", "--public-key", publicKeyHex, feedFile.string()});
  EXPECT_EQ(1, check.exitCode) << describe(check);
  for (const std::string& expected : std::vector<std::string>{
           "appcast.xml.sig: ", "version 1.1.0 linux/x86_64: the signature of",
           "version 1.2.0 linux/x86_64: " + removed.string() + " not found", "3 problems"}) {
    EXPECT_NE(std::string::npos, check.out.find(expected)) << expected << '\n' << check.out;
  }
  EXPECT_EQ(std::string::npos, check.out.find("1.0.0")) << "the sound archive is no problem";

  ASSERT_EQ(0, tool({"sign-feed", "--key", key.string(), feedFile.string()}).exitCode);
  makeKey("other.pem");
  const ProgramRun otherKey =
      tool({"check-feed", "--public-key", publicKeyHex, "--no-downloads", feedFile.string()});
  EXPECT_EQ(1, otherKey.exitCode) << describe(otherKey);
}

// Clients refuse an archive that unpacks to more than its signed feed says; check-feed holds the
// archives beside a feed to the same size.
TEST_F(FeedGenerationTest, theFeedDeclaresWhatEachArchiveInstallsAndCheckFeedHoldsItToThat) {
  const auto www = folder / "www";
  makeArchive(www, "counter-demo-1.0.0-linux-x86_64.tar.gz", "program");
  const auto feedFile = www / "appcast.xml";
  ASSERT_EQ(0, generate(www, feedFile).exitCode);
  const std::string xml = readFile(feedFile);
  const std::string declared = "installedSize=\"7\"";
  ASSERT_NE(std::string::npos, xml.find(declared)) << "bin/app holds 7 bytes\n" << xml;
  EXPECT_EQ(7u, parsed(feedFile).releases[0].downloads[0].installedSize);

  std::string understated = xml;
  understated.replace(xml.find(declared), declared.size(), "installedSize=\"6\"");
  writeFile(feedFile, understated);
  ASSERT_EQ(0, tool({"sign-feed", "--key", key.string(), feedFile.string()}).exitCode);
  const ProgramRun check = tool({"check-feed", "--public-key", publicKeyHex, feedFile.string()});
  EXPECT_EQ(1, check.exitCode) << describe(check);
  EXPECT_NE(std::string::npos, check.out.find("more than 6 bytes, the size the feed declares"))
      << check.out;
}

TEST_F(FeedGenerationTest, checkFeedReportsAFeedThatNeverExpires) {
  const auto feedFile = folder / "appcast.xml";
  updater::Feed feed;
  feed.applicationId = kApplicationId;
  feed.serial = 4;
  writeFile(feedFile, updater::writeFeed(feed));
  ASSERT_EQ(0, tool({"sign-feed", "--key", key.string(), feedFile.string()}).exitCode);
  const ProgramRun check =
      tool({"check-feed", "--public-key", publicKeyHex, "--no-downloads", feedFile.string()});
  EXPECT_EQ(1, check.exitCode) << describe(check);
  EXPECT_NE(std::string::npos, check.out.find("no expiry time")) << check.out;
  EXPECT_NE(std::string::npos, check.out.find("serving this same feed again or answering"))
      << "says what a host can do with it: " << check.out;
}

TEST_F(FeedGenerationTest, theSerialNeverWrapsRound) {
  const auto www = folder / "www";
  makeArchive(www, "counter-demo-1.0.0-linux-x86_64.tar.gz");
  const auto feedFile = www / "appcast.xml";
  updater::Feed feed;
  feed.applicationId = kApplicationId;
  feed.serial = std::numeric_limits<std::uint64_t>::max();
  writeFile(feedFile, updater::writeFeed(feed));
  const std::string before = readFile(feedFile);
  const ProgramRun run = generate(www, feedFile);
  EXPECT_EQ(1, run.exitCode) << describe(run);
  EXPECT_NE(std::string::npos, run.err.find("is the highest there is")) << run.err;
  EXPECT_EQ(before, readFile(feedFile));
}

TEST_F(FeedGenerationTest, badInputLeavesTheFeedAsItWas) {
  struct Row {
    const char* name;
    std::function<void(const std::filesystem::path& www)> spoil;
    std::string message;
  };
  const std::vector<Row> rows{
      {"truncated archive",
       [&](const std::filesystem::path& www) {
         const auto archive =
             makeArchive(www, "counter-demo-1.1.0-linux-x86_64.tar.gz", std::string(20000, 'z'));
         const std::string bytes = readFile(archive);
         writeFile(archive, bytes.substr(0, bytes.size() - 30));
       },
       "counter-demo-1.1.0-linux-x86_64.tar.gz: damaged"},
      {"not an archive",
       [](const std::filesystem::path& www) {
         writeFile(www / "counter-demo-1.1.0-linux-x86_64.tar.gz", "just text");
       },
       "counter-demo-1.1.0-linux-x86_64.tar.gz: damaged or not an archive"},
      {"tree wrapped in a folder",
       [&](const std::filesystem::path& www) {
         writeFile(folder / "wrapped/counter-demo/bin/app", "x");
         writeFile(folder / "wrapped/counter-demo/share/y", "y");
         ASSERT_EQ(0, runProgram({"tar", "-czf",
                                  (www / "counter-demo-1.1.0-linux-x86_64.tar.gz").string(), "-C",
                                  (folder / "wrapped").string(), "counter-demo"})
                          .exitCode);
       },
       "the installed tree is wrapped in the folder 'counter-demo'"},
      {"duplicate version in the folder",
       [&](const std::filesystem::path& www) {
         makeArchive(www, "counter-demo-1.1-linux-x86_64.tar.gz");
         makeArchive(www, "counter-demo-1.1.0-linux-x86_64.tar.gz");
       },
       "duplicate version 1.1.0 for linux/x86_64"},
      {"duplicate version of the feed",
       [&](const std::filesystem::path& www) {
         makeArchive(www, "counter-demo-1.0.0-linux-x86_64.tar.gz", "rebuilt");
       },
       "counter-demo-1.0.0-linux-x86_64.tar.gz: duplicate version 1.0.0 for linux/x86_64: the "
       "feed has a different file"},
      {"no version in the name",
       [&](const std::filesystem::path& www) {
         makeArchive(www, "counter-demo-linux-x86_64.tar.gz");
       },
       "counter-demo-linux-x86_64.tar.gz: archive name is not <product>-<version>-<os>-<arch>"},
      {"unknown platform",
       [&](const std::filesystem::path& www) {
         makeArchive(www, "counter-demo-1.1.0-beos-x86_64.tar.gz");
       },
       "with os linux or windows"},
      {"damaged existing feed",
       [](const std::filesystem::path& www) {
         writeFile(www / "appcast.xml", readFile(www / "appcast.xml").substr(0, 200));
       },
       "appcast.xml: not a valid feed: malformed XML"},
  };
  for (const Row& row : rows) {
    const auto www = folder / row.name;
    makeArchive(www, "counter-demo-1.0.0-linux-x86_64.tar.gz");
    const auto feedFile = www / "appcast.xml";
    ASSERT_EQ(0, generate(www, feedFile).exitCode) << row.name;
    row.spoil(www);
    const std::string before = readFile(feedFile);
    const auto filesBefore = fileNames(www);

    const ProgramRun run = generate(www, feedFile);
    EXPECT_EQ(1, run.exitCode) << row.name << '\n' << describe(run);
    EXPECT_NE(std::string::npos, run.err.find(row.message)) << row.name << '\n' << run.err;
    EXPECT_EQ(before, readFile(feedFile)) << row.name;
    EXPECT_EQ(filesBefore, fileNames(www)) << row.name << ": no temporary file left";
  }
}

TEST_F(FeedGenerationTest, unwritableOutputIsAFailureWithNoFileWritten) {
  const auto www = folder / "www";
  makeArchive(www, "counter-demo-1.0.0-linux-x86_64.tar.gz");
  writeFile(folder / "blocker", "a file where a folder should be");
  const ProgramRun run = generate(www, folder / "blocker" / "appcast.xml");
  EXPECT_EQ(1, run.exitCode) << describe(run);
  EXPECT_NE(std::string::npos, run.err.find("blocker/appcast.xml: cannot write: Not a directory"))
      << run.err;

  const ProgramRun noKey = tool({"generate-feed", "--key", (folder / "absent.pem").string(),
                                 "--archives", www.string(), "--url-prefix", kUrlPrefix, "--app-id",
                                 kApplicationId, (www / "appcast.xml").string()});
  EXPECT_EQ(1, noKey.exitCode);
  EXPECT_NE(std::string::npos, noKey.err.find("absent.pem: cannot open private key")) << noKey.err;
  EXPECT_FALSE(std::filesystem::exists(www / "appcast.xml"));

  const ProgramRun unsignable = tool({"sign-feed", "--key", key.string(),
                                      (www / "counter-demo-1.0.0-linux-x86_64.tar.gz").string()});
  EXPECT_EQ(1, unsignable.exitCode) << "a file that is not a feed is not signed";
  EXPECT_NE(std::string::npos, unsignable.err.find("not a valid feed")) << unsignable.err;
  EXPECT_FALSE(std::filesystem::exists(www / "counter-demo-1.0.0-linux-x86_64.tar.gz.sig"));
}

}  // namespace
}  // namespace tools::testing
