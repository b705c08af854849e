// Deltas in the feed: the writer lists them inside their download and the reader reads them back;
// a delta it cannot use is refused with the feed, naming it, as every other element is.
#include <gtest/gtest.h>

#include <vector>

#include "test_publisher.h"
#include "updater/feed_parser.h"
#include "updater/feed_writer.h"

namespace updater {
namespace {

Feed feedWithDeltas() {
  Feed feed;
  feed.applicationId = "org.example.counter";
  feed.serial = 3;
  Release release = testing::makeRelease("1.2.0", foundation::WallTime(std::chrono::seconds(1)));
  Download download{"linux", "x86_64",           "https://example.org/1.2.0.tar.gz",
                    900,     "application/gzip", Signature{1}};
  download.deltas = {
      Delta{*Version::parse("1.1.0"), "https://example.org/1.1.0-to-1.2.0.delta", 70, Signature{2}},
      Delta{*Version::parse("1.0.0"), "https://example.org/1.0.0-to-1.2.0.delta", 90,
            Signature{3}}};
  release.downloads.push_back(download);
  feed.releases.push_back(release);
  return feed;
}

TEST(DeltaFeed, readsBackTheDeltasTheWriterListed) {
  const Feed feed = feedWithDeltas();
  const auto parsed = parseFeed(writeFeed(feed));
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(feed, *parsed);
}

TEST(DeltaFeed, refusesADeltaItCannotUseNamingIt) {
  const std::string written = writeFeed(feedWithDeltas());
  struct Case {
    const char* why;
    std::string from;
    std::string to;
  };
  const std::vector<Case> cases = {
      {"a from that is no version", "from=\"1.0.0\"", "from=\"\""},
      {"an address that is not https", "https://example.org/1.0.0-to",
       "http://example.org/1.0.0-to"},
      {"no length", "length=\"90\"", "size=\"90\""},
      {"a length of 0", "length=\"90\"", "length=\"0\""},
      {"a signature of another size", "signature=\"Aw", "signature=\"AAAw"},
  };
  for (const auto& [why, from, to] : cases) {
    SCOPED_TRACE(why);
    std::string xml = written;
    // Changed in the second delta, the one from 1.0.0.
    const std::size_t at = xml.find(from, xml.rfind("<u:delta"));
    ASSERT_NE(std::string::npos, at);
    xml.replace(at, from.size(), to);
    const auto parsed = parseFeed(xml);
    ASSERT_FALSE(parsed);
    EXPECT_NE(std::string::npos, parsed.error().message.find("delta")) << parsed.error().message;
  }
}

}  // namespace
}  // namespace updater
