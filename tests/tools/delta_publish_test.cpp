// Deltas as the publisher makes them: generate-feed writes and signs one to each new Linux archive
// from the newest earlier releases, lists them where every reader finds or skips them, and
// check-feed rebuilds every delta from its old archive and refuses one that does not give the new.
#include <vector>

#include "publisher_fixture.h"
#include "updater/encoding.h"
#include "updater/feed_parser.h"
#include "updater/feed_writer.h"

namespace tools::testing {
namespace {

using updater::testing::readFile;
using updater::testing::writeFile;

// Plays a publisher's folder of five releases through generate-feed, sign-feed and check-feed, and
// looks at the feed, the delta files and the exit codes that result. SetUp makes the key and the
// archives; generate writes the feed beside them, parsed reads it back, and checkFeed signs it
// before checking it. A test that alters a delta or the feed does so between generate and
// checkFeed, so that the feed's signature covers the altered state.
constexpr const char* kUrlPrefix = "https://updates.example.org/counter/";

// A program of some size whose versions differ in a few bytes, as a rebuilt program does.
std::string programOf(const std::string& version) {
  std::string bytes(200'000, '\0');
  // The fixed seed gives the same 200,000 bytes on each call, so versions differ just in the text
  // at the end: 1.0.0 and 1.0.1 in a single byte.
  std::uint32_t seed = 5;
  for (char& byte : bytes) {
    // Bytes that look random hardly compress, so the archive stays large and a small delta stands
    // out against it. The unsigned arithmetic wraps around at 32 bits by definition.
    seed = seed * 1664525U + 1013904223U;
    // The top byte is used because the low bits of such a generator repeat after a few steps.
    byte = static_cast<char>(seed >> 24);
  }
  return bytes + version;
}

// For example, "1.0.4" with "windows" gives counter-1.0.4-windows-x86_64.zip.
std::string archiveName(const std::string& version, const std::string& os = "linux") {
  return "counter-" + version + "-" + os + "-x86_64." + (os == "linux" ? "tar.gz" : "zip");
}

class DeltaPublishTest : public PublisherTest {
 protected:
  void SetUp() override {
    key = makeKey("release.pem");
    for (const char* version : {"1.0.0", "1.0.1", "1.0.2", "1.0.3", "1.0.4"}) {
      makeArchive(www, archiveName(version), programOf(version));
    }
  }

  ProgramRun generate(std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments{"generate-feed", "--key",      key.string(),
                                       "--archives",    www.string(), "--url-prefix",
                                       kUrlPrefix,      "--app-id",   "org.example.counter"};
    // Extra options go in ahead of the feed's path, which stays the last argument.
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(feed.string());
    return tool(arguments);
  }

  // A failed signing is recorded as a test failure, but the check still runs and its result is
  // returned.
  ProgramRun checkFeed() {
    EXPECT_EQ(0, tool({"sign-feed", "--key", key.string(), feed.string()}).exitCode);
    return tool({"check-feed", "--public-key", publicKeyHex, feed.string()});
  }

  // A feed that cannot be parsed is recorded as a failure and comes back empty, so check the
  // number of releases before indexing them.
  updater::Feed parsed() {
    auto result = updater::parseFeed(readFile(feed));
    if (!result) ADD_FAILURE() << result.error().message;
    return result ? *result : updater::Feed{};
  }

  // The result points into the feed passed in, which must outlive it: store parsed() in a variable
  // first. A missing version throws, so no test goes on with an empty download.
  static const updater::Download& linuxDownloadOf(const updater::Feed& feed,
                                                  const std::string& version) {
    for (const updater::Release& release : feed.releases) {
      if (release.version.text() != version) continue;
      for (const updater::Download& download : release.downloads) {
        if (download.os == "linux") return download;
      }
    }
    throw std::runtime_error("no linux download of " + version);
  }

  static std::vector<std::string> fromVersions(const updater::Download& download) {
    std::vector<std::string> versions;
    for (const updater::Delta& delta : download.deltas) versions.push_back(delta.from.text());
    return versions;
  }

  // The feed's path is built from this one, and members are initialized in the order of their
  // declaration, so this one has to stay first.
  std::filesystem::path www = folder / "www";
  std::filesystem::path feed = www / "appcast.xml";
  std::filesystem::path key;
};

TEST_F(DeltaPublishTest, eachNewLinuxArchiveGetsSignedDeltasFromTheThreeNewestEarlierReleases) {
  makeArchive(www, archiveName("1.0.4", "windows"), programOf("1.0.4"));
  const ProgramRun run = generate();
  ASSERT_EQ(0, run.exitCode) << describe(run);
  EXPECT_NE(std::string::npos, run.out.find("added 1.0.4 linux/x86_64 delta from 1.0.1"))
      << run.out;

  const updater::Feed written = parsed();
  const updater::Download& newest = linuxDownloadOf(written, "1.0.4");
  // Four releases precede 1.0.4 and the three newest are taken, newest first, which leaves out
  // 1.0.0. Release 1.0.1 has one predecessor and 1.0.0 has none.
  EXPECT_EQ((std::vector<std::string>{"1.0.3", "1.0.2", "1.0.1"}), fromVersions(newest));
  EXPECT_EQ(std::vector<std::string>{"1.0.0"}, fromVersions(linuxDownloadOf(written, "1.0.1")));
  EXPECT_TRUE(linuxDownloadOf(written, "1.0.0").deltas.empty());
  for (const updater::Release& release : written.releases) {
    for (const updater::Download& download : release.downloads) {
      if (download.os == "windows") {
        EXPECT_TRUE(download.deltas.empty()) << "Windows takes none";
      }
    }
  }
  for (const updater::Delta& delta : newest.deltas) {
    const auto file = www / ("counter-" + delta.from.text() + "-to-1.0.4-linux-x86_64.delta");
    // The prefix and the file name are joined as they are, which is why the prefix ends in a
    // slash.
    EXPECT_EQ(kUrlPrefix + file.filename().string(), delta.url);
    EXPECT_EQ(std::filesystem::file_size(file), delta.length);
    // Held in a variable because the span below only points at it.
    const updater::PublicKey trusted = *updater::fixedFromHex<32>(publicKeyHex);
    EXPECT_TRUE(updater::verifyBytes(updater::SignedContent::download, readFile(file),
                                     delta.signature, std::span(&trusted, 1)));
    // The program changed in a few bytes: its patch is a small part of the archive.
    EXPECT_LT(delta.length * 10, newest.length);
  }
  const ProgramRun checked = checkFeed();
  EXPECT_EQ(0, checked.exitCode) << describe(checked);
}

TEST_F(DeltaPublishTest, noDeltasAreMadeWhenAskedForNone) {
  ASSERT_EQ(0, generate({"--deltas", "0"}).exitCode);
  // The loop binds to a member of the temporary feed, which keeps the whole feed alive until the
  // loop ends.
  for (const updater::Release& release : parsed().releases) {
    EXPECT_TRUE(release.downloads[0].deltas.empty()) << release.version.text();
  }
  // A count that is not a number is misuse, hence exit code 2.
  EXPECT_EQ(2, generate({"--deltas", "many"}).exitCode);
}

// Deltas from releases the folder does not hold: read from where they are named, not published.
TEST_F(DeltaPublishTest, earlierArchivesNamedApartGiveDeltasWithoutBecomingReleases) {
  const auto kept = folder / "kept";
  std::filesystem::create_directories(kept);
  // With 1.0.0 moved away and the releases between deleted, 1.0.4 alone is left to publish, and
  // 1.0.0 can be reached only through --earlier.
  std::filesystem::rename(www / archiveName("1.0.0"), kept / archiveName("1.0.0"));
  for (const char* version : {"1.0.1", "1.0.2", "1.0.3"}) {
    std::filesystem::remove(www / archiveName(version));
  }
  const ProgramRun run = generate({"--earlier", (kept / archiveName("1.0.0")).string()});
  ASSERT_EQ(0, run.exitCode) << describe(run);
  const updater::Feed written = parsed();
  ASSERT_EQ(1U, written.releases.size());
  EXPECT_EQ(std::vector<std::string>{"1.0.0"}, fromVersions(written.releases[0].downloads[0]));

  EXPECT_EQ(1, checkFeed().exitCode) << "check-feed has no archive of 1.0.0 to rebuild from";
  // The feed still carries the signature made by checkFeed above, so the tool is called directly,
  // this time with the old archive.
  EXPECT_EQ(0, tool({"check-feed", "--public-key", publicKeyHex, "--earlier",
                     (kept / archiveName("1.0.0")).string(), feed.string()})
                   .exitCode);
}

// A delta signed by the publisher's key that does not rebuild its release is reported by name.
TEST_F(DeltaPublishTest, checkFeedReportsADeltaThatDoesNotRebuildItsRelease) {
  ASSERT_EQ(0, generate().exitCode);
  const auto deltaFile = [&](const std::string& from, const std::string& to) {
    return www / ("counter-" + from + "-to-" + to + "-linux-x86_64.delta");
  };
  std::string otherBytes = readFile(deltaFile("1.0.2", "1.0.3"));
  // "file bin/app MODE SIZE DIGEST ...": the new program's digest, one digit changed.
  std::size_t digest = otherBytes.find("\nfile bin/app ") + 1;
  // Starts at the "f" of "file" and steps past one space per round: to bin/app, MODE, SIZE and
  // then the first digit of DIGEST.
  for (int field = 0; field < 4; ++field) digest = otherBytes.find(' ', digest) + 1;
  // A 0 becomes 1 and any other digit becomes 0, so the digest surely changes while it stays valid
  // hex of the same length.
  otherBytes[digest] = otherBytes[digest] == '0' ? '1' : '0';

  struct Case {
    const char* why;
    std::string bytes;
    const char* expected;
  };
  // The first case is a sound delta in the wrong place, the second has the right versions but a
  // wrong digest. Both are read before the loop starts to overwrite files.
  const std::vector<Case> cases = {
      {"a delta to another version", readFile(deltaFile("1.0.2", "1.0.4")),
       "leads from 1.0.2 to 1.0.4, not from 1.0.2 to 1.0.3"},
      {"a delta that yields other bytes", otherBytes, "not the one the delta's manifest describes"},
  };
  for (const auto& [why, bytes, expected] : cases) {
    SCOPED_TRACE(why);
    // The round before left a replaced delta and an edited feed behind, so each round generates
    // again first.
    ASSERT_EQ(0, generate({"--renew"}).exitCode);
    // The delta 1.0.2 -> 1.0.3 replaced, and signed anew as the publisher would sign it.
    writeFile(deltaFile("1.0.2", "1.0.3"), bytes);
    const ProgramRun signature =
        tool({"sign", "--key", key.string(), deltaFile("1.0.2", "1.0.3").string()});
    updater::Feed changed = parsed();
    for (updater::Release& release : changed.releases) {
      for (updater::Download& download : release.downloads) {
        for (updater::Delta& delta : download.deltas) {
          if (release.version.text() != "1.0.3" || delta.from.text() != "1.0.2") continue;
          // Length and signature are made to fit the new bytes, so that the check gets as far as
          // what the delta contains.
          delta.length = bytes.size();
          // The decoding itself fills in the delta's signature; the first line of the output is
          // the Base64 text, and 64 is the number of bytes it yields.
          EXPECT_EQ(64U, updater::decodeBase64(signature.out.substr(0, signature.out.find('\n')),
                                               delta.signature));
        }
      }
    }
    writeFile(feed, updater::writeFeed(changed));
    const ProgramRun checked = checkFeed();
    // The command is well formed and the feed is what fails, hence 1 and not the 2 of misuse.
    EXPECT_EQ(1, checked.exitCode);
    EXPECT_NE(std::string::npos, checked.out.find("version 1.0.3 linux/x86_64 delta from 1.0.2"))
        << checked.out;
    EXPECT_NE(std::string::npos, checked.out.find(expected)) << checked.out;
  }
}

}  // namespace
}  // namespace tools::testing
