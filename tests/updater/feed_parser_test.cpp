#include "updater/feed_parser.h"

#include <gtest/gtest.h>

#include <chrono>

#include "test_publisher.h"
#include "updater/feed_writer.h"

namespace updater {
namespace {

using std::chrono::seconds;

constexpr std::string_view header =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<rss version=\"2.0\" xmlns:u=\"urn:counter-updater:feed:1\">\n";

std::string feedWith(std::string_view channelBody) {
  return std::string(header) + "<channel><title>Counter</title>" +
         "<u:application>org.example.counter</u:application><u:serial>7</u:serial>" +
         std::string(channelBody) + "</channel></rss>\n";
}

const std::string validSignature(88, 'A');  // 64 zero bytes in base64, padded

std::string itemWith(std::string_view body) {
  return "<item>" + std::string(body) + "</item>";
}

std::string download(std::string_view os = "linux",
                     std::string_view url = "https://example.org/a.tar.gz") {
  return "<u:download os=\"" + std::string(os) + R"(" arch="x86_64" url=")" + std::string(url) +
         R"(" length="10" type="application/gzip" signature=")" + validSignature.substr(0, 86) +
         "==\"/>";
}

const std::string basics =
    "<pubDate>Tue, 04 Mar 2025 10:00:00 +0000</pubDate><u:version>1.2.0</u:version>";

TEST(FeedParser, readsBackWhatTheWriterWrites) {
  Feed feed;
  feed.title = "Counter <Demo> & friends";
  feed.link = "https://example.org/counter";
  feed.applicationId = "org.example.counter";
  feed.serial = 42;
  feed.expires = foundation::WallTime(seconds(1'900'000'000));
  Release full = testing::makeRelease("2.0.0-beta.1", foundation::WallTime(seconds(1'700'000'000)));
  full.displayVersion = "2.0 Beta 1";
  full.releaseNotes = "Line one\n<b>not markup</b> & more";
  full.minimumOsVersion = Version::parse("10.0.19041");
  full.critical = true;
  full.channel = "beta";
  full.phasedRolloutInterval = seconds(86400);
  full.downloads.push_back(Download{"windows", "x86_64", "https://example.org/a.zip?x=1&y=2", 123,
                                    "application/zip", Signature{1, 2, 3}});
  full.downloads.push_back(Download{"linux", "x86_64", "https://example.org/a.tar.gz", 456,
                                    "application/gzip", Signature{9}});
  full.downloads[1].installedSize = 40000;
  Release linked = testing::makeRelease("1.9", foundation::WallTime(seconds(1'600'000'000)));
  linked.releaseNotes.clear();
  linked.releaseNotesUrl = "https://example.org/notes/1.9.txt";
  linked.downloads.push_back(full.downloads[1]);
  feed.releases = {full, linked};

  const auto parsed = parseFeed(writeFeed(feed));
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(feed.title, parsed->title);
  EXPECT_EQ(feed.link, parsed->link);
  EXPECT_EQ(feed.applicationId, parsed->applicationId);
  EXPECT_EQ(42u, parsed->serial);
  EXPECT_EQ(feed.expires, parsed->expires);
  ASSERT_EQ(2u, parsed->releases.size());
  const Release& read = parsed->releases[0];
  EXPECT_EQ("2.0.0-beta.1", read.version.text());
  EXPECT_EQ("2.0 Beta 1", read.displayVersion);
  EXPECT_EQ(full.published, read.published);
  EXPECT_EQ(full.releaseNotes, read.releaseNotes);
  EXPECT_EQ("10.0.19041", read.minimumOsVersion->text());
  EXPECT_TRUE(read.critical);
  EXPECT_EQ("beta", read.channel);
  EXPECT_EQ(seconds(86400), read.phasedRolloutInterval);
  ASSERT_EQ(2u, read.downloads.size());
  EXPECT_EQ("https://example.org/a.zip?x=1&y=2", read.downloads[0].url);
  EXPECT_EQ(123u, read.downloads[0].length);
  EXPECT_EQ(full.downloads[0].signature, read.downloads[0].signature);
  EXPECT_EQ(std::nullopt, read.downloads[0].installedSize) << "optional";
  EXPECT_EQ(40000u, read.downloads[1].installedSize);
  EXPECT_EQ("https://example.org/notes/1.9.txt", parsed->releases[1].releaseNotesUrl);
  EXPECT_FALSE(parsed->releases[1].critical);
}

TEST(FeedParser, ignoresWhatItDoesNotKnow) {
  const auto parsed = parseFeed(feedWith(
      "<u:futureField>x</u:futureField><other:thing xmlns:other=\"urn:x\"/>" +
      itemWith(basics + download() + R"(<u:unknown a="b"/><enclosure url="https://x"/>)")));
  ASSERT_TRUE(parsed) << parsed.error().message;
  ASSERT_EQ(1u, parsed->releases.size());
  EXPECT_EQ("1.2.0", parsed->releases[0].displayVersion) << "display version defaults to version";
}

TEST(FeedParser, findsOurNamespaceWhateverItsPrefix) {
  std::string xml = feedWith(itemWith(basics + download()));
  for (std::size_t at = xml.find("u:"); at != std::string::npos; at = xml.find("u:", at + 4)) {
    xml.replace(at, 2, "rel:");
  }
  xml.replace(xml.find("xmlns:u="), 8, "xmlns:rel=");
  const auto parsed = parseFeed(xml);
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(1u, parsed->releases.size());
}

struct ErrorCase {
  std::string xml;
  FeedErrorKind kind;
  std::string messagePart;
  const char* why;
};

class FeedParserErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(FeedParserErrors, saysWhatIsWrongAndWhere) {
  const auto& row = GetParam();
  const auto parsed = parseFeed(row.xml);
  ASSERT_FALSE(parsed) << row.why;
  EXPECT_EQ(row.kind, parsed.error().kind) << row.why << ": " << parsed.error().message;
  EXPECT_NE(std::string::npos, parsed.error().message.find(row.messagePart))
      << row.why << ": " << parsed.error().message;
  EXPECT_LE(parsed.error().offset, row.xml.size()) << row.why;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FeedParserErrors,
    ::testing::Values(
        ErrorCase{feedWith("<item>"), FeedErrorKind::malformedXml, "not well-formed",
                  "unclosed element"},
        ErrorCase{"", FeedErrorKind::malformedXml, "not well-formed", "empty document"},
        ErrorCase{"<rss version=\"2.0\" xmlns", FeedErrorKind::malformedXml, "not well-formed",
                  "cut off inside an attribute: the offset stays within the feed"},
        ErrorCase{"<!DOCTYPE rss [<!ENTITY x \"boom\">]>" + feedWith(""),
                  FeedErrorKind::forbiddenDoctype, "document type", "entity declarations"},
        ErrorCase{"<feed/>", FeedErrorKind::notAFeed, "RSS 2.0", "another root element"},
        ErrorCase{"<rss version=\"2.0\"><channel/></rss>", FeedErrorKind::notAFeed,
                  "urn:counter-updater:feed:1", "our namespace is not declared"},
        ErrorCase{std::string(header) + "<channel><u:serial>1</u:serial></channel></rss>",
                  FeedErrorKind::missingValue, "u:application", "no application id"},
        ErrorCase{std::string(header) + "<channel><u:application>a</u:application></channel></rss>",
                  FeedErrorKind::missingValue, "u:serial", "no serial"},
        ErrorCase{feedWith("<u:expires>tomorrow</u:expires>"), FeedErrorKind::invalidValue,
                  "expires", "unreadable expiry time"},
        ErrorCase{
            feedWith(itemWith("<pubDate>Tue, 04 Mar 2025 10:00:00 +0000</pubDate>" + download())),
            FeedErrorKind::missingValue, "u:version", "item without version"},
        ErrorCase{feedWith(itemWith("<u:version>1.2</u:version>" + download())),
                  FeedErrorKind::missingValue, "pubDate", "item without date"},
        ErrorCase{feedWith(itemWith(basics)), FeedErrorKind::missingValue, "u:download",
                  "item without download"},
        ErrorCase{feedWith(itemWith("<pubDate>04/03/2025</pubDate><u:version>1</u:version>" +
                                    download())),
                  FeedErrorKind::invalidValue, "pubDate", "date not in RFC 822 form"},
        ErrorCase{feedWith(itemWith(basics + download("linux", "http://example.org/a"))),
                  FeedErrorKind::invalidValue, "HTTPS", "plain-HTTP download"},
        ErrorCase{feedWith(itemWith(basics + download() + download())), FeedErrorKind::invalidValue,
                  "second download", "two downloads, one platform"},
        ErrorCase{feedWith(itemWith(basics + "<u:download os=\"linux\" arch=\"x86_64\" "
                                             "url=\"https://e/a\" length=\"10\" type=\"t\"/>")),
                  FeedErrorKind::missingValue, "signature", "download without signature"},
        ErrorCase{feedWith(itemWith(basics +
                                    "<u:download os=\"linux\" arch=\"x86_64\" "
                                    "url=\"https://e/a\" length=\"-1\" type=\"t\" "
                                    "signature=\"" +
                                    validSignature + "\"/>")),
                  FeedErrorKind::invalidValue, "length", "negative length"},
        ErrorCase{feedWith(itemWith(basics + download() + "<u:critical>yes</u:critical>")),
                  FeedErrorKind::invalidValue, "critical", "critical flag not a boolean"},
        ErrorCase{feedWith(itemWith(basics + download() +
                                    "<u:releaseNotes>a</u:releaseNotes>"
                                    "<u:releaseNotesLink>https://e/n</u:releaseNotesLink>")),
                  FeedErrorKind::invalidValue, "both", "two kinds of release notes"},
        ErrorCase{feedWith("<u:expires>Sat, 01 Jan 2300 00:00:00 +0000</u:expires>"),
                  FeedErrorKind::invalidValue, "outside the times this program can hold",
                  "an expiry time past the end of wall time, not one in the past"},
        ErrorCase{feedWith(itemWith("<pubDate>01 Jan 1600 00:00 GMT</pubDate>"
                                    "<u:version>1</u:version>" +
                                    download())),
                  FeedErrorKind::invalidValue, "1600 00:00 GMT' is outside",
                  "a publication time before the start of wall time"},
        ErrorCase{feedWith("<u:expires>Tue, 04 Mar 2025 10:00:00 +-100</u:expires>"),
                  FeedErrorKind::invalidValue, "not an RFC 822 date", "a zone with two signs"},
        ErrorCase{feedWith(itemWith(basics + download() +
                                    "<u:phasedRolloutInterval>9223372036854775807"
                                    "</u:phasedRolloutInterval>")),
                  FeedErrorKind::invalidValue, "longer than a year",
                  "a rollout interval whose delays would overflow"}),
    [](const auto& param) { return "row" + std::to_string(param.index); });

TEST(FeedParser, reportsTheOffsetOfTheElementAtFault) {
  const std::string xml = feedWith(itemWith(basics + download()) + itemWith(basics));
  const auto parsed = parseFeed(xml);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(xml.rfind("<item>") + 1, parsed.error().offset) << "the offset of the element's name";
}

TEST(FeedParser, refusesAFeedOverTheCapBeforeParsing) {
  const std::string xml = feedWith(itemWith(basics + download()));
  const auto parsed = parseFeed(xml, FeedLimits{.maxBytes = xml.size() - 1});
  ASSERT_FALSE(parsed);
  EXPECT_EQ(FeedErrorKind::tooLarge, parsed.error().kind);
  EXPECT_TRUE(parseFeed(xml, FeedLimits{.maxBytes = xml.size()}));
}

TEST(FeedParser, leavesUnknownEntityReferencesUnexpanded) {
  const auto parsed = parseFeed(feedWith(
      itemWith(basics + download() + "<u:releaseNotes>&lt;ok&gt; &amp; &xxe;</u:releaseNotes>")));
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ("<ok> & &xxe;", parsed->releases[0].releaseNotes);
}

TEST(FeedParser, readsDatesWithZonesAndWithoutDayNames) {
  for (const auto& [text, expected] : std::vector<std::pair<std::string, long long>>{
           {"Tue, 04 Mar 2025 10:00:00 +0000", 1741082400},
           {"04 Mar 2025 12:00:00 +0200", 1741082400},
           {"Tue, 4 Mar 2025 10:00 GMT", 1741082400},
           {"Mon, 03 Mar 2025 23:30:00 -1030", 1741082400},
           {"Fri, 11 Apr 2262 00:00:00 +0000", 9223286400},
           {"Tue, 21 Sep 1677 23:59:59 -0200", -9223279201}}) {
    const auto parsed = parseFeed(
        feedWith(itemWith("<pubDate>" + text + "</pubDate><u:version>1</u:version>" + download())));
    ASSERT_TRUE(parsed) << text << ": " << parsed.error().message;
    EXPECT_EQ(foundation::WallTime(seconds(expected)), parsed->releases[0].published) << text;
  }
}

}  // namespace
}  // namespace updater
