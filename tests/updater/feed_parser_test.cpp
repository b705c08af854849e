/*
 * Exercises parseFeed from three sides: feeds written by writeFeed must read back equal,
 * hand-built XML must yield given values, and faulty XML must be refused with a given kind,
 * message part or offset. Small string builders nest into each other, from download through
 * itemWith and feedWith to a whole document, so a test spells out little more than the part it is
 * about. Three parameterised suites, for errors, for XML forms and for namespaces, each run one
 * body over a table of rows, and plain tests cover what needs a loop or a computed expectation.
 * The shared string constants are built during static initialisation in the order they stand, so
 * one made from another has to stay below it.
 */
#include "updater/feed_parser.h"

#include <gtest/gtest.h>

#include <chrono>

#include "test_publisher.h"
#include "updater/feed_writer.h"

namespace updater {

// A feed that differs from the one expected is shown as the writer writes it.
void PrintTo(const Feed& feed, std::ostream* out) {  // NOLINT(readability-identifier-naming)
  *out << writeFeed(feed);
}

namespace {

using std::chrono::seconds;

// Binds the prefix u, which the builders below write on their elements, and leaves rss open for
// feedWith to close. The XML declaration has a line to itself because several rows drop it with
// substr(kHeader.find('\n') + 1), either to put another declaration in its place or to have none.
constexpr std::string_view kHeader =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<rss version=\"2.0\" xmlns:u=\"urn:counter-updater:feed:1\">\n";

// Supplies the two values a channel must have, the application id and the serial, so that a row's
// own text is what decides the outcome. The body goes in unescaped after them and may hold
// elements, comments or deliberately broken markup. Rows about a missing id or serial can't use
// this and write their channel out by hand.
std::string feedWith(std::string_view channelBody) {
  return std::string(kHeader) + "<channel><title>Counter</title>" +
         "<u:application>org.example.counter</u:application><u:serial>7</u:serial>" +
         std::string(channelBody) + "</channel></rss>\n";
}

const std::string kValidSignature(88, 'A');  // 64 zero bytes in base64, padded

// Adds no values of its own, so an item needs a publication date, a version and a download from
// its caller to be accepted. Rows that leave one of these out expect missingValue.
std::string itemWith(std::string_view body) {
  return "<item>" + std::string(body) + "</item>";
}

// Returns one self-closing element. Both arguments are pasted in as they are, so they must already
// be valid inside a double-quoted attribute. The architecture is fixed, so two calls name
// different platforms when their os differs, and two calls with the same os are a duplicate within
// one item.
std::string download(std::string_view os = "linux",
                     std::string_view url = "https://example.org/a.tar.gz") {
  // The signature takes 86 characters and two padding signs. 86 characters carry 516 bits, which
  // is 64 bytes and four bits over, and those four are zero because the last character is an A.
  return "<u:download os=\"" + std::string(os) + R"(" arch="x86_64" url=")" + std::string(url) +
         R"(" length="10" type="application/gzip" signature=")" + kValidSignature.substr(0, 86) +
         "==\"/>";
}

// The date and version an item can't do without. The download is left out on purpose of reuse:
// kBasics alone makes the "item without download" row, and the other rows append the download they
// need.
const std::string kBasics =
    "<pubDate>Tue, 04 Mar 2025 10:00:00 +0000</pubDate><u:version>1.2.0</u:version>";

// Sets fields that are easy to lose on the way through XML: text with markup characters, a line
// feed in the notes, an ampersand in a URL, and signatures of one and of three bytes. Any field
// the writer drops or the parser misreads makes the two feeds differ, provided it is set here to
// something other than its default. A new field of Release or Download is therefore best given a
// value here as well.
TEST(FeedParser, readsBackWhatTheWriterWrites) {
  Feed feed;
  feed.title = "Counter <Demo> & friends";
  feed.link = "https://example.org/counter";
  feed.applicationId = "org.example.counter";
  feed.serial = 42;
  // All times in this feed are whole seconds, because an RFC 822 date has no fraction of a second
  // and a finer time could not come back equal.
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
  // Set on one of the two downloads, so the same round trip covers a download that states an
  // installed size and one left at its default.
  full.downloads[1].installedSize = 40000;
  Release linked = testing::makeRelease("1.9", foundation::WallTime(seconds(1'600'000'000)));
  // The notes are emptied before a link is set because an item with both kinds of notes is
  // refused, as the "two kinds of release notes" row shows. The download copied in below is needed
  // too, since an item without one is refused.
  linked.releaseNotes.clear();
  linked.releaseNotesUrl = "https://example.org/notes/1.9.txt";
  linked.downloads.push_back(full.downloads[1]);
  feed.releases = {full, linked};

  const auto parsed = parseFeed(writeFeed(feed));
  ASSERT_TRUE(parsed) << parsed.error().message;
  // On a mismatch GoogleTest prints both feeds through PrintTo. It finds that function by
  // argument-dependent lookup in the namespace of Feed, which is why PrintTo stands outside the
  // unnamed namespace: inside it, the lookup would miss it and the failure would be printed in
  // another form.
  EXPECT_EQ(feed, *parsed);
}

TEST(FeedParser, ignoresWhatItDoesNotKnow) {
  // Unknown elements stand at both levels, in the channel and in the item, and come from our
  // namespace, from a foreign one and from plain RSS. The enclosure matters most: it is how
  // ordinary RSS carries a file, yet the item must still be read from its u:download.
  const auto parsed = parseFeed(feedWith(
      "<u:futureField>x</u:futureField><other:thing xmlns:other=\"urn:x\"/>" +
      itemWith(kBasics + download() + R"(<u:unknown a="b"/><enclosure url="https://x"/>)")));
  ASSERT_TRUE(parsed) << parsed.error().message;
  ASSERT_EQ(1u, parsed->releases.size());
  EXPECT_EQ("1.2.0", parsed->releases[0].displayVersion) << "display version defaults to version";
}

// Deltas stand inside the download they update to, as elements of our namespace, which every
// reader since the first skips inside a download: a copy that knows no deltas reads the same
// release from a feed that lists them.
TEST(FeedParser, aFeedWithDeltasYieldsTheSameReleaseToAReaderThatKnowsNone) {
  // Written by hand, since the test is about how the element is passed over and not about how it
  // is produced. It carries its own url, length and signature, the names the enclosing download
  // uses too, so values leaking from the delta into the download would show in the comparisons
  // below.
  const std::string delta =
      R"(<u:delta from="1.0.0" url="https://example.org/1.0.0-to-1.2.0.delta" length="77")"
      R"( signature=")" +
      kValidSignature.substr(0, 86) + "==\"/>";
  const std::string plainDownload = download();
  // Cuts the closing "/>" off the self-closing element and puts ">" there, which turns it into a
  // start tag that can hold children. This relies on download() ending in exactly those two
  // characters.
  const std::string open = plainDownload.substr(0, plainDownload.size() - 2) + ">";
  // One delta stands before the argument and one after it, so skipping has to resume at the right
  // place both times. If the end of the first delta were taken for the end of the download, the
  // argument would be lost.
  const auto read = parseFeed(feedWith(
      itemWith(kBasics + open + delta + "<u:argument>x</u:argument>" + delta + "</u:download>")));
  const auto plain =
      parseFeed(feedWith(itemWith(kBasics + open + "<u:argument>x</u:argument></u:download>")));
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_TRUE(plain) << plain.error().message;
  ASSERT_EQ(1u, read->releases.size());
  EXPECT_EQ(plain->releases[0].version, read->releases[0].version);
  ASSERT_EQ(1u, read->releases[0].downloads.size());
  const Download& got = read->releases[0].downloads[0];
  const Download& expected = plain->releases[0].downloads[0];
  EXPECT_EQ(expected.url, got.url);
  EXPECT_EQ(expected.length, got.length);
  EXPECT_EQ(expected.type, got.type);
  EXPECT_EQ(expected.signature, got.signature);
  EXPECT_EQ(std::vector<std::string>{"x"}, got.installerArguments);
}

TEST(FeedParser, findsOurNamespaceWhateverItsPrefix) {
  std::string xml = feedWith(itemWith(kBasics + download()));
  // Each step resumes four characters on, the length of "rel:", so the search goes on behind the
  // text just written. The namespace declaration is untouched by this loop, because there the
  // prefix is followed by '=' and not by a colon, and it is renamed separately below. Without that
  // second step every rel: name would have an undeclared prefix.
  for (std::size_t at = xml.find("u:"); at != std::string::npos; at = xml.find("u:", at + 4)) {
    xml.replace(at, 2, "rel:");
  }
  xml.replace(xml.find("xmlns:u="), 8, "xmlns:rel=");
  const auto parsed = parseFeed(xml);
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(1u, parsed->releases.size());
}

// Builds well-formed XML, so depth is the one thing that can get it refused. A depth of 200 inside
// an unknown element is read, while 300 and 100,000 directly in the channel are refused for their
// nesting.
std::string nestedElements(int depth) {
  std::string xml;
  for (int level = 0; level < depth; ++level) xml += "<n>";
  for (int level = 0; level < depth; ++level) xml += "</n>";
  return xml;
}

// Numbers the names, a0, a1 and so on, to keep them distinct: equal names would be refused as
// duplicates before the count was put to the test. Each attribute starts with a space, so the
// result can follow an element name directly. The table asks for 65, one more than the limit of 64
// given in the message.
std::string manyAttributes(int count) {
  std::string xml;
  for (int index = 0; index < count; ++index) xml += " a" + std::to_string(index) + "=\"\"";
  return xml;
}

// One refused feed. The message is matched by a part of it, so its wording can change around that
// part, and the last member is shown when a check fails, to say which rule the row stands for.
struct ErrorCase {
  std::string xml;
  FeedErrorKind kind;
  std::string messagePart;
  const char* why;
};

class FeedParserErrors : public ::testing::TestWithParam<ErrorCase> {};

// The kind is compared exactly and the message by substring. The offset is held to the feed's
// length here, with equality allowed because a feed that ends too soon may be faulted at its very
// end; where an offset has to be exact, tests further down compute it from the XML.
TEST_P(FeedParserErrors, saysWhatIsWrongAndWhere) {
  const auto& row = GetParam();
  const auto parsed = parseFeed(row.xml);
  ASSERT_FALSE(parsed) << row.why;
  EXPECT_EQ(row.kind, parsed.error().kind) << row.why << ": " << parsed.error().message;
  EXPECT_NE(std::string::npos, parsed.error().message.find(row.messagePart))
      << row.why << ": " << parsed.error().message;
  EXPECT_LE(parsed.error().offset, row.xml.size()) << row.why;
}

// Rows with a single fault pin the kind it is given. Rows with two pin which one wins: an
// unreadable expiry time followed by a mismatched tag or a bad reference counts as malformed XML,
// although the bad value comes first. The NUL row passes the length 10 explicitly, since a string
// built from the bare literal would end at the NUL and lose the fault. Tests are named by row
// number, so a row inserted in the middle renames those after it.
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
        ErrorCase{std::string(kHeader) + "<channel><u:serial>1</u:serial></channel></rss>",
                  FeedErrorKind::missingValue, "u:application", "no application id"},
        ErrorCase{
            std::string(kHeader) + "<channel><u:application>a</u:application></channel></rss>",
            FeedErrorKind::missingValue, "u:serial", "no serial"},
        ErrorCase{feedWith("<u:expires>tomorrow</u:expires>"), FeedErrorKind::invalidValue,
                  "expires", "unreadable expiry time"},
        ErrorCase{
            feedWith(itemWith("<pubDate>Tue, 04 Mar 2025 10:00:00 +0000</pubDate>" + download())),
            FeedErrorKind::missingValue, "u:version", "item without version"},
        ErrorCase{feedWith(itemWith("<u:version>1.2</u:version>" + download())),
                  FeedErrorKind::missingValue, "pubDate", "item without date"},
        ErrorCase{feedWith(itemWith(kBasics)), FeedErrorKind::missingValue, "u:download",
                  "item without download"},
        ErrorCase{feedWith(itemWith("<pubDate>04/03/2025</pubDate><u:version>1</u:version>" +
                                    download())),
                  FeedErrorKind::invalidValue, "pubDate", "date not in RFC 822 form"},
        ErrorCase{feedWith(itemWith(kBasics + download("linux", "http://example.org/a"))),
                  FeedErrorKind::invalidValue, "HTTPS", "plain-HTTP download"},
        ErrorCase{feedWith(itemWith(kBasics + download() + download())),
                  FeedErrorKind::invalidValue, "second download", "two downloads, one platform"},
        ErrorCase{feedWith(itemWith(kBasics + "<u:download os=\"linux\" arch=\"x86_64\" "
                                              "url=\"https://e/a\" length=\"10\" type=\"t\"/>")),
                  FeedErrorKind::missingValue, "signature", "download without signature"},
        ErrorCase{feedWith(itemWith(kBasics +
                                    "<u:download os=\"linux\" arch=\"x86_64\" "
                                    "url=\"https://e/a\" length=\"-1\" type=\"t\" "
                                    "signature=\"" +
                                    kValidSignature + "\"/>")),
                  FeedErrorKind::invalidValue, "length", "negative length"},
        ErrorCase{feedWith(itemWith(kBasics + download() + "<u:critical>yes</u:critical>")),
                  FeedErrorKind::invalidValue, "critical", "critical flag not a boolean"},
        ErrorCase{feedWith(itemWith(kBasics + download() +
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
        ErrorCase{feedWith("<u:expires>Tue, 04 Mar 2025 10:00:00 +0160</u:expires>"),
                  FeedErrorKind::invalidValue, "not an RFC 822 date", "a zone's minutes past 59"},
        ErrorCase{feedWith(itemWith(kBasics + download() +
                                    "<u:phasedRolloutInterval>9223372036854775807"
                                    "</u:phasedRolloutInterval>")),
                  FeedErrorKind::invalidValue, "longer than a year",
                  "a rollout interval whose delays would overflow"},
        ErrorCase{feedWith("<u:future></u:other>"), FeedErrorKind::malformedXml,
                  "</u:other> does not match", "mismatched end tag"},
        ErrorCase{feedWith("<a b></a>"), FeedErrorKind::malformedXml, "a quoted value",
                  "attribute without a value"},
        ErrorCase{feedWith("<a b=c/>"), FeedErrorKind::malformedXml, "a quoted value",
                  "unquoted attribute value"},
        ErrorCase{feedWith("<a b='1'c='2'/>"), FeedErrorKind::malformedXml, "set apart",
                  "attributes not separated by white space"},
        ErrorCase{feedWith("< a/>"), FeedErrorKind::malformedXml, "not followed by a name",
                  "space before the element name"},
        ErrorCase{feedWith("<a/ >"), FeedErrorKind::malformedXml, "start tag", "space inside '/>'"},
        ErrorCase{feedWith("<a b=\"1\" b='2'/>"), FeedErrorKind::malformedXml, "appears twice",
                  "duplicate attribute"},
        ErrorCase{feedWith("<a b=\"x<y\"/>"), FeedErrorKind::malformedXml, "'<' inside",
                  "'<' in an attribute value"},
        ErrorCase{feedWith("<a>&#0;</a>"), FeedErrorKind::malformedXml, "reference",
                  "reference to NUL"},
        ErrorCase{feedWith("<a>&#xD800;</a>"), FeedErrorKind::malformedXml, "reference",
                  "reference to a surrogate"},
        ErrorCase{feedWith("<a>&#x110000;</a>"), FeedErrorKind::malformedXml, "reference",
                  "reference past the last code point"},
        ErrorCase{feedWith("<a>&#99999999999999999999;</a>"), FeedErrorKind::malformedXml,
                  "reference", "reference whose number overflows"},
        ErrorCase{feedWith("<a>&#x;</a>"), FeedErrorKind::malformedXml, "reference",
                  "reference without digits"},
        ErrorCase{feedWith("<a>&#12a;</a>"), FeedErrorKind::malformedXml, "reference",
                  "decimal reference with a letter"},
        ErrorCase{feedWith("<a>&amp</a>"), FeedErrorKind::malformedXml, "reference",
                  "entity reference without ';'"},
        ErrorCase{feedWith("<a>AT&T</a>"), FeedErrorKind::malformedXml, "'&amp;'", "a bare '&'"},
        ErrorCase{feedWith("<a>\x01</a>"), FeedErrorKind::malformedXml, "control character",
                  "a control character"},
        ErrorCase{feedWith("<a>\xC3\x28</a>"), FeedErrorKind::malformedXml, "not UTF-8",
                  "a broken UTF-8 sequence"},
        ErrorCase{feedWith("<a>\xC0\xAF</a>"), FeedErrorKind::malformedXml, "not UTF-8",
                  "an overlong UTF-8 form"},
        ErrorCase{feedWith("<a>\xED\xA0\x80</a>"), FeedErrorKind::malformedXml, "not UTF-8",
                  "an encoded surrogate"},
        ErrorCase{feedWith("<a>\xEF\xBF\xBE</a>"), FeedErrorKind::malformedXml, "not UTF-8",
                  "the non-character U+FFFE"},
        ErrorCase{feedWith("<a>x]]>y</a>"), FeedErrorKind::malformedXml, "']]>'",
                  "']]>' in character data"},
        ErrorCase{feedWith("<!-- a -- b -->"), FeedErrorKind::malformedXml, "'--'",
                  "'--' inside a comment"},
        ErrorCase{feedWith("<![CDATA[x]]"), FeedErrorKind::malformedXml, "']]>'",
                  "unclosed CDATA section"},
        ErrorCase{feedWith("<!DOCTYPE x>"), FeedErrorKind::forbiddenDoctype, "document type",
                  "a document type declaration inside an element"},
        ErrorCase{feedWith("<!DOCTYPE rss SYSTEM \"https://example.org/x.dtd\">"),
                  FeedErrorKind::forbiddenDoctype, "document type",
                  "an external document type inside an element"},
        ErrorCase{"<!-- c --><!DOCTYPE rss>" + feedWith(""), FeedErrorKind::forbiddenDoctype,
                  "document type", "a document type declaration after a comment"},
        ErrorCase{feedWith("<a>&xxe;</a>"), FeedErrorKind::malformedXml, "&xxe;",
                  "a reference to an entity that is not one of XML's five"},
        ErrorCase{feedWith("<a b='&xxe;'/>"), FeedErrorKind::malformedXml, "&xxe;",
                  "the same in an attribute value"},
        ErrorCase{feedWith("<a>&#X41;</a>"), FeedErrorKind::malformedXml, "reference",
                  "a hexadecimal reference with a capital X"},
        ErrorCase{feedWith("<a>\xEF\xBF\xBF</a>"), FeedErrorKind::malformedXml, "not UTF-8",
                  "the non-character U+FFFF"},
        ErrorCase{feedWith("<a>\xF4\x90\x80\x80</a>"), FeedErrorKind::malformedXml, "not UTF-8",
                  "a sequence past U+10FFFF"},
        ErrorCase{feedWith(std::string("<a>x\0y</a>", 10)), FeedErrorKind::malformedXml,
                  "control character 0", "a NUL, where the parser would stop reading"},
        ErrorCase{feedWith("<!-- a --->"), FeedErrorKind::malformedXml, "'--'",
                  "a comment ending in '-'"},
        ErrorCase{"<?xml version=\"1.0\"?><?xml version=\"1.0\"?>" +
                      feedWith("").substr(kHeader.find('\n') + 1),
                  FeedErrorKind::malformedXml, "not at the start", "a second XML declaration"},
        ErrorCase{"<?XML version=\"1.0\"?>" + feedWith("").substr(kHeader.find('\n') + 1),
                  FeedErrorKind::malformedXml, "not at the start", "a declaration in capitals"},
        ErrorCase{feedWith("<\xC3\xA4/>"), FeedErrorKind::malformedXml, "not ASCII",
                  "an element name that is not ASCII"},
        ErrorCase{feedWith("") + "<![CDATA[x]]>", FeedErrorKind::malformedXml, "after the root",
                  "a CDATA section after the root element"},
        ErrorCase{feedWith("<?xml version=\"1.0\"?>"), FeedErrorKind::malformedXml,
                  "not at the start", "an XML declaration inside an element"},
        ErrorCase{" " + feedWith(""), FeedErrorKind::malformedXml, "not at the start",
                  "an XML declaration after white space"},
        ErrorCase{feedWith("") + "<rss/>", FeedErrorKind::malformedXml, "after the root",
                  "a second root element"},
        ErrorCase{feedWith("") + "x", FeedErrorKind::malformedXml, "after the root",
                  "text after the root element"},
        ErrorCase{"x<rss/>", FeedErrorKind::malformedXml, "before the root",
                  "text before the root element"},
        ErrorCase{"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss/>",
                  FeedErrorKind::malformedXml, "UTF-8 only", "an encoding other than UTF-8"},
        ErrorCase{"<?xml version=\"1.1\"?><rss/>", FeedErrorKind::malformedXml, "not 1.0",
                  "XML 1.1"},
        ErrorCase{"<?xml encoding=\"UTF-8\"?><rss/>", FeedErrorKind::malformedXml, "declaration",
                  "a declaration without a version"},
        ErrorCase{"<?xml version=\"1.0\" standalone=\"yes\" encoding=\"UTF-8\"?><rss/>",
                  FeedErrorKind::malformedXml, "declaration", "declaration parts out of order"},
        ErrorCase{feedWith(nestedElements(300)), FeedErrorKind::malformedXml, "nested more than",
                  "nesting past the limit"},
        ErrorCase{feedWith(nestedElements(100'000)), FeedErrorKind::malformedXml,
                  "nested more than", "nesting far past the limit: no recursion to run out of"},
        ErrorCase{feedWith("<a" + manyAttributes(65) + "/>"), FeedErrorKind::malformedXml,
                  "more than 64 attributes", "attributes past the limit"},
        ErrorCase{feedWith("<u:expires>tomorrow</u:expires><a></b>"), FeedErrorKind::malformedXml,
                  "</b> does not match", "a bad value before malformed XML: the XML is reported"},
        ErrorCase{feedWith("<u:expires>tomorrow</u:expires><a>&bad;</a>"),
                  FeedErrorKind::malformedXml, "&bad;",
                  "a bad value before a bad reference: the XML is reported"},
        ErrorCase{"<feed><a></feed>", FeedErrorKind::malformedXml, "</feed> does not match",
                  "another root element, not well-formed either"},
        ErrorCase{"<rss>", FeedErrorKind::malformedXml, "ends before every element is closed",
                  "a document cut after its root's start tag"}),
    [](const auto& param) { return "row" + std::to_string(param.index); });

// 64 zero bytes in canonical base64.
const std::string kPaddedSignature = kValidSignature.substr(0, 86) + "==";

// One accepted feed. Every row has to hold exactly one release with version 1.2.0 and the usual
// archive URL, because the test body checks these for all rows; what varies is the form of the XML
// and the notes it yields.
struct XmlCase {
  std::string xml;
  std::string notes;  // the release notes read from it
  const char* why;
};

class FeedParserXml : public ::testing::TestWithParam<XmlCase> {};

// What XML allows and a publisher's tool may write, read as XML says.
TEST_P(FeedParserXml, readsWhatXmlAllows) {
  // The URL is checked along with the notes, since some rows put their unusual XML into the
  // download's attributes and not into the notes. A row without notes expects an empty string.
  const auto& row = GetParam();
  const auto parsed = parseFeed(row.xml);
  ASSERT_TRUE(parsed) << row.why << ": " << parsed.error().message;
  ASSERT_EQ(1u, parsed->releases.size()) << row.why;
  const Release& release = parsed->releases[0];
  EXPECT_EQ(row.notes, release.releaseNotes) << row.why;
  EXPECT_EQ("https://example.org/a.tar.gz", release.downloads[0].url) << row.why;
  EXPECT_EQ("1.2.0", release.version.text()) << row.why;
}

// Puts the given text between the basic values and the download. It need not be a notes element:
// rows also pass comments, instructions or nothing. An empty second argument stands for the usual
// download, so a row can't use it to ask for an item without one.
std::string feedWithNotes(std::string_view notesElement, std::string_view downloadElement = {}) {
  return feedWith(itemWith(kBasics + std::string(notesElement) +
                           (downloadElement.empty() ? download() : std::string(downloadElement))));
}

// Single quotes around the attributes let the type hold double quotes unescaped. It is built from
// kPaddedSignature, so it has to stay below that constant.
const std::string kSingleQuotedDownload =
    "<u:download os='linux' arch='x86_64' url='https://example.org/a.tar.gz' length='10' "
    "type='application/\"gzip\"' signature='" +
    kPaddedSignature + "'/>";

// In the "abcdef" row the comment and the instruction vanish without splitting the text, CDATA
// adds the c, the references give d (hexadecimal 64) and e (decimal 101), and the text of the
// child element is left out. In the line-end row "\r\n" becomes one line feed, a lone "\r" becomes
// one as well, and the tab stays. Rows that bring their own declaration or put a comment first cut
// off the header's first line, because a declaration is accepted at the very start of the document
// and, as the byte order mark row shows, directly after that mark.
INSTANTIATE_TEST_SUITE_P(
    Table, FeedParserXml,
    ::testing::Values(
        XmlCase{feedWithNotes("<u:releaseNotes><![CDATA[<b>bold</b> & co]]></u:releaseNotes>"),
                "<b>bold</b> & co", "CDATA in a value"},
        XmlCase{feedWithNotes("<u:releaseNotes>a<!-- c -->b<?pi x?><![CDATA[c]]>&#x64;&#101;"
                              "<x>not this</x>f</u:releaseNotes>"),
                "abcdef", "text around comments, instructions, CDATA and a child element"},
        XmlCase{feedWithNotes("<!-- before --><?pi?><u:releaseNotes>x</u:releaseNotes><!---->"),
                "x", "comments and processing instructions between elements"},
        XmlCase{feedWithNotes("<u:releaseNotes>a\r\nb\rc\td</u:releaseNotes>"), "a\nb\nc\td",
                "line ends read as line feeds"},
        XmlCase{feedWithNotes("<u:releaseNotes>&lt;&gt;&amp;&apos;&quot;&#x1F600;&#228;"
                              "</u:releaseNotes>"),
                "<>&'\"\xF0\x9F\x98\x80\xC3\xA4", "predefined entities and character references"},
        XmlCase{feedWithNotes("<u:releaseNotes>Z\xC3\xA4hler \xE2\x9C\x93 \xF0\x9F\x98\x80"
                              "</u:releaseNotes>"),
                "Z\xC3\xA4hler \xE2\x9C\x93 \xF0\x9F\x98\x80", "UTF-8 text"},
        XmlCase{feedWithNotes("<u:releaseNotes/>", kSingleQuotedDownload), "",
                "single-quoted attributes holding the other quote; an empty element"},
        XmlCase{
            feedWithNotes(
                "<u:releaseNotes >x</u:releaseNotes\n>",
                "<u:download\tos=\"linux\"\narch = \"x86_64\" url=\"https://example.org/a&#46;tar"
                "&#x2e;gz\" length=\"10\" type=\"t\" signature=\"" +
                    kPaddedSignature + "\"></u:download>"),
            "x", "white space inside tags; references in an attribute"},
        XmlCase{"\xEF\xBB\xBF" + feedWithNotes(""), "", "a byte order mark"},
        XmlCase{"<?xml version='1.0' encoding='UTF-8' standalone='yes' ?>" +
                    feedWithNotes("").substr(kHeader.find('\n') + 1),
                "", "a declaration with single quotes, upper-case encoding, standalone"},
        XmlCase{"<!-- made by hand -->\n" + feedWithNotes("").substr(kHeader.find('\n') + 1) +
                    "<!-- end --><?pi?>\n",
                "", "no declaration; comments and instructions around the root"},
        XmlCase{feedWith("<u:extension>" + nestedElements(200) + "</u:extension>" +
                         itemWith(kBasics + download())),
                "", "unknown elements nested deep, within the limit"}),
    [](const auto& param) { return "row" + std::to_string(param.index); });

TEST(FeedParser, normalisesWhiteSpaceInAttributesAsXmlSays) {
  // The type is written as a, tab, b, carriage return, line feed, c, a reference to character 10,
  // d. The tab becomes a space. The carriage return and line feed are first joined into one line
  // end, so they give one space and not two. The reference is resolved without that treatment, so
  // a real line feed remains before d.
  const auto parsed = parseFeed(
      feedWithNotes("",
                    "<u:download os=\"linux\" arch=\"x86_64\" url=\"https://example.org/a.tar.gz\" "
                    "length=\"10\" type=\"a\tb\r\nc&#10;d\" signature=\"" +
                        kPaddedSignature + "\"/>"));
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ("a b c\nd", parsed->releases[0].downloads[0].type)
      << "literal white space becomes a space, a referenced line feed stays";
}

// Every byte value at every place of a value, in an attribute and in text, is judged as XML says.
TEST(FeedParser, judgesEveryByteWhereverItStandsInAValue) {
  // Its 41 characters are tried with 256 byte values each, 10,496 values in all, and each is
  // parsed once as an attribute and once as text. It must contain no character that XML treats
  // specially, so that the replaced byte alone decides whether the feed is read.
  const std::string plain = "application/x-counter-release-archive+zip";
  // Both values go in unescaped, which is the point: the byte under test has to reach the parser
  // raw. The type is delimited by double quotes, so a double quote in it ends the value early.
  const auto feedWithType = [](const std::string& type, const std::string& notes) {
    return feedWithNotes("<u:releaseNotes>" + notes + "</u:releaseNotes>",
                         "<u:download os=\"linux\" arch=\"x86_64\" "
                         "url=\"https://example.org/a.tar.gz\" length=\"10\" type=\"" +
                             type + "\" signature=\"" + kPaddedSignature + "\"/>");
  };
  for (std::size_t at = 0; at < plain.size(); ++at) {
    for (int byte = 0; byte < 256; ++byte) {
      const char c = static_cast<char>(byte);
      std::string value = plain;
      value[at] = c;
      // Holds the tab too, as the three characters are alike in two ways: they are the control
      // characters below 0x20 that XML allows, and in an attribute each becomes a space.
      const bool lineEnd = c == '\t' || c == '\n' || c == '\r';
      // A lone byte of 0x80 or more is not UTF-8; '&' starts no reference here.
      const bool refused = (byte < 0x20 && !lineEnd) || byte >= 0x80 || c == '<' || c == '&';
      const auto inAttribute = parseFeed(feedWithType(value, "x"));
      // The double quote is refused here but not in text below, because it closes the attribute
      // and the rest of the value then stands in the tag without a name and '='.
      ASSERT_EQ(!refused && c != '"', inAttribute.hasValue()) << "byte " << byte << " at " << at;
      if (inAttribute) {
        std::string expected = value;
        // Everything else must come back unchanged. That includes a space as the first or last
        // character, so a parser that trimmed attribute values would fail here; the text check
        // below holds the notes to the same.
        if (lineEnd) expected[at] = ' ';
        EXPECT_EQ(expected, inAttribute->releases[0].downloads[0].type) << byte << " at " << at;
      }
      const auto inText = parseFeed(feedWithType(plain, value));
      ASSERT_EQ(!refused, inText.hasValue()) << "byte " << byte << " at " << at << " of text";
      if (inText) {
        std::string expected = value;
        // Of the three white space characters, text changes just the carriage return. It stands
        // alone here, with no line feed behind it, and still becomes a line feed, while a tab or a
        // line feed is kept.
        if (c == '\r') expected[at] = '\n';
        EXPECT_EQ(expected, inText->releases[0].releaseNotes) << byte << " at " << at;
      }
    }
  }
}

// One feed and its verdict. For rows that are read the message part has no use and is left empty.
struct NamespaceCase {
  std::string xml;
  std::optional<FeedErrorKind> refusedAs;  // nothing: read, with serial 7 and one release
  std::string messagePart;
  const char* why;
};

class FeedParserNamespaces : public ::testing::TestWithParam<NamespaceCase> {};

// Names are read through the namespace declarations in force, as a reader that reads namespaces
// would; what a reader going by prefixes would read otherwise is refused.
TEST_P(FeedParserNamespaces, readsNamesAsNamespacesSay) {
  const auto& row = GetParam();
  const auto parsed = parseFeed(row.xml);
  // Rows that are read return early, because parsed.error() has meaning just for a refused feed.
  // The serial and the release count are enough to tell whether a foreign element was taken for
  // ours: a serial of 9 or a second release would mean it was.
  if (!row.refusedAs) {
    ASSERT_TRUE(parsed) << row.why << ": " << parsed.error().message;
    EXPECT_EQ(7u, parsed->serial) << row.why;
    EXPECT_EQ(1u, parsed->releases.size()) << row.why;
    return;
  }
  ASSERT_FALSE(parsed) << row.why;
  EXPECT_EQ(*row.refusedAs, parsed.error().kind) << row.why << ": " << parsed.error().message;
  EXPECT_NE(std::string::npos, parsed.error().message.find(row.messagePart))
      << row.why << ": " << parsed.error().message;
}

// A feed whose rss element has `rssAttributes` besides its version, whose channel has
// `channelAttributes` and holds `channelBody` after the usual values.
std::string feedDeclaring(std::string_view rssAttributes, std::string_view channelAttributes = {},
                          std::string_view channelBody = {}) {
  // The channel's attributes are appended directly to the tag name, so they must begin with a
  // space, while the rss element's attributes get theirs here. The body is placed before the item.
  // The prefix u is used throughout, so the rss attributes have to bind it unless the row is about
  // a feed that doesn't.
  return "<rss version=\"2.0\" " + std::string(rssAttributes) + "><channel" +
         std::string(channelAttributes) + "><title>C</title>" +
         "<u:application>a</u:application><u:serial>7</u:serial>" + std::string(channelBody) +
         itemWith(kBasics + download()) + "</channel></rss>";
}

// The usual binding as a bare attribute without a space at either end; a caller that joins it to
// another declaration adds the space itself.
const std::string kOurNamespace = "xmlns:u=\"urn:counter-updater:feed:1\"";

// The refused rows fall into two kinds. Breaches of the XML namespace rules, such as an undeclared
// prefix or a name with two colons, are malformedXml. Feeds those rules allow, but which a reader
// going by prefixes could take differently, are notAFeed: u bound to something else, a second
// prefix for our namespace, or a default namespace over RSS elements. In the row with o:a and p:a,
// both prefixes stand for urn:x, so the two attributes are one name although they are spelled
// differently.
INSTANTIATE_TEST_SUITE_P(
    Table, FeedParserNamespaces,
    ::testing::Values(
        NamespaceCase{feedDeclaring(kOurNamespace, " xmlns:u='urn:counter-updater:feed:1'"),
                      std::nullopt, "", "our namespace declared again with the same prefix"},
        NamespaceCase{
            feedDeclaring(kOurNamespace, {}, "<o:serial xmlns:o='urn:other'>9</o:serial>"),
            std::nullopt, "", "a value of another namespace under one of our names"},
        NamespaceCase{
            feedDeclaring(kOurNamespace + " xmlns:o='urn:a'", {}, "<x xmlns:o='urn:b'><o:y/></x>"),
            std::nullopt, "", "another prefix bound again, to another namespace"},
        NamespaceCase{
            feedDeclaring(kOurNamespace, {}, "<x xmlns='urn:other'><title>T</title><item/></x>"),
            std::nullopt, "", "a default namespace inside an element read by no one"},
        NamespaceCase{feedDeclaring(kOurNamespace, " xmlns:u='urn:other'"), FeedErrorKind::notAFeed,
                      "bound to another", "our prefix bound to another namespace on the channel"},
        NamespaceCase{feedDeclaring(kOurNamespace, {}, "<x xmlns:u='urn:other'/>"),
                      FeedErrorKind::notAFeed, "bound to another",
                      "our prefix bound to another namespace anywhere"},
        NamespaceCase{feedDeclaring(kOurNamespace + " xmlns:v='urn:counter-updater:feed:1'", {},
                                    "<v:serial>9</v:serial>"),
                      FeedErrorKind::notAFeed, "second prefix, v",
                      "a second prefix for our namespace on the rss element"},
        NamespaceCase{feedDeclaring(kOurNamespace, {},
                                    "<v:serial xmlns:v='urn:counter-updater:feed:1'>9</v:serial>"),
                      FeedErrorKind::notAFeed, "second prefix, v",
                      "a second prefix for our namespace on an element of its own"},
        NamespaceCase{feedDeclaring("xmlns='urn:counter-updater:feed:1' " + kOurNamespace),
                      FeedErrorKind::notAFeed, "not RSS 2.0",
                      "our namespace as the rss element's default namespace"},
        NamespaceCase{feedDeclaring(kOurNamespace, " xmlns='urn:counter-updater:feed:1'"),
                      FeedErrorKind::notAFeed, "default namespace",
                      "our namespace as a default namespace inside the feed"},
        NamespaceCase{feedDeclaring(kOurNamespace, " xmlns='urn:other'"), FeedErrorKind::notAFeed,
                      "<channel> is in the namespace urn:other",
                      "a channel in another namespace by default"},
        NamespaceCase{feedDeclaring(kOurNamespace, {}, "<link xmlns='urn:other'>x</link>"),
                      FeedErrorKind::notAFeed, "<link> is in the namespace urn:other",
                      "an RSS element of the channel in another namespace by default"},
        NamespaceCase{"<rss version='2.0'><channel " + kOurNamespace +
                          "><u:application>a</u:application><u:serial>7</u:serial></channel></rss>",
                      FeedErrorKind::notAFeed, "does not declare",
                      "our namespace declared below the rss element only"},
        NamespaceCase{feedDeclaring("xmlns:='urn:counter-updater:feed:1'"),
                      FeedErrorKind::malformedXml, "empty part", "a declaration with no prefix"},
        NamespaceCase{feedDeclaring(kOurNamespace, {}, "<x:y/>"), FeedErrorKind::malformedXml,
                      "prefix of <x:y> is not declared", "an element with an undeclared prefix"},
        NamespaceCase{feedDeclaring(kOurNamespace, {}, "<y x:a='1'/>"), FeedErrorKind::malformedXml,
                      "prefix of attribute x:a is not declared",
                      "an attribute with an undeclared prefix"},
        NamespaceCase{feedDeclaring(kOurNamespace, {}, "<u:a:b/>"), FeedErrorKind::malformedXml,
                      "more than one colon", "a name with two colons"},
        NamespaceCase{feedDeclaring(kOurNamespace, {},
                                    "<y xmlns:o='urn:x' xmlns:p='urn:x' o:a='1' p:a='2'/>"),
                      FeedErrorKind::malformedXml, "one name in one namespace",
                      "two attributes that are one name in one namespace"},
        NamespaceCase{feedDeclaring(kOurNamespace, {}, "<y xmlns:o=''/>"),
                      FeedErrorKind::malformedXml, "declared with no namespace",
                      "a prefix bound to nothing"},
        NamespaceCase{feedDeclaring(kOurNamespace, {}, "<y xmlns:xmlns='urn:x'/>"),
                      FeedErrorKind::malformedXml, "xmlns may not be declared",
                      "the reserved prefix xmlns declared"}),
    [](const auto& param) { return "row" + std::to_string(param.index); });

// The least a feed holds, with `element` written `times` times in the channel or in its item, in
// place of the value of that name the feed would hold anyway.
std::string feedRepeating(const std::string& element, bool inItem, int times) {
  std::vector<std::string> channel = {"<u:application>a</u:application>", "<u:serial>7</u:serial>"};
  std::vector<std::string> item = {"<pubDate>Tue, 04 Mar 2025 10:00:00 +0000</pubDate>",
                                   "<u:version>1.2.0</u:version>", download()};
  // A reference and not a copy, since the changes below must reach the list that is written out at
  // the end.
  std::vector<std::string>& values = inItem ? item : channel;
  // The start tag with its '>' serves as the key. With the bracket included, a name that merely
  // begins the same, as releaseNotesLink does with releaseNotes, is not matched.
  const std::string startTag = element.substr(0, element.find('>') + 1);
  // Takes out the default value of that name, so that the count in the result is exactly the one
  // asked for. For "<u:version>9.0</u:version>" the 1.2.0 entry goes and 9.0 is added; without
  // this step, writing it once would already give two versions. Names with no default, such as
  // title, remove nothing.
  std::erase_if(values, [&](const std::string& value) { return value.starts_with(startTag); });
  values.insert(values.end(), times, element);
  std::string xml = std::string(kHeader) + "<channel>";
  for (const std::string& value : channel) xml += value;
  xml += "<item>";
  for (const std::string& value : item) xml += value;
  return xml + "</item></channel></rss>";
}

// Elements that may stand once in their place, each written twice: the second is refused, as the
// last used to win and another reader may take the first.
TEST(FeedParser, refusesASecondOfAnElementThatStandsOnce) {
  // The flag says whether the element belongs in the item or in the channel. The title is listed
  // for both, as each place has its own and must refuse a second by itself.
  const std::vector<std::pair<std::string, bool>> elements = {
      {"<title>T</title>", false},
      {"<link>https://example.org/</link>", false},
      {"<u:application>a</u:application>", false},
      {"<u:serial>7</u:serial>", false},
      {"<u:expires>Wed, 01 Apr 2026 00:00:00 +0000</u:expires>", false},
      {"<title>T</title>", true},
      {"<pubDate>Tue, 04 Mar 2025 10:00:00 +0000</pubDate>", true},
      {"<u:version>9.0</u:version>", true},
      {"<u:displayVersion>9</u:displayVersion>", true},
      {"<u:releaseNotes>n</u:releaseNotes>", true},
      {"<u:releaseNotesLink>https://example.org/n</u:releaseNotesLink>", true},
      {"<u:minimumOsVersion>10</u:minimumOsVersion>", true},
      {"<u:critical>true</u:critical>", true},
      {"<u:channel>beta</u:channel>", true},
      {"<u:phasedRolloutInterval>60</u:phasedRolloutInterval>", true},
  };
  for (const auto& [element, inItem] : elements) {
    // Reading the feed with a single copy first proves that the element and its value are
    // acceptable, so the refusal that follows can be put down to the repetition.
    const auto once = parseFeed(feedRepeating(element, inItem, 1));
    ASSERT_TRUE(once) << element << ": " << once.error().message;
    const auto twice = parseFeed(feedRepeating(element, inItem, 2));
    ASSERT_FALSE(twice) << element;
    EXPECT_EQ(FeedErrorKind::invalidValue, twice.error().kind) << element;
    EXPECT_NE(std::string::npos, twice.error().message.find("has a second")) << element;
  }
  // The second channel is empty and so lacks an application id and a serial as well. The exact
  // message shows that the repetition is what gets reported, and not a missing value.
  const auto twoChannels = parseFeed(std::string(kHeader) +
                                     "<channel><u:application>a</u:application>"
                                     "<u:serial>1</u:serial></channel><channel/></rss>");
  ASSERT_FALSE(twoChannels);
  EXPECT_EQ("rss has a second channel", twoChannels.error().message);
}

// Thousands of downloads in one item are each compared with one set, not with every other one.
TEST(FeedParser, findsASecondDownloadForAPlatformAmongThousands) {
  std::string downloads;
  // The os names os0 to os4999 make every platform distinct. At about 210 bytes each the downloads
  // come to more than a million bytes, so the default size limit has to stay above that for this
  // feed to be read.
  for (int index = 0; index < 5'000; ++index) downloads += download("os" + std::to_string(index));
  const auto distinct = parseFeed(feedWith(itemWith(kBasics + downloads)));
  ASSERT_TRUE(distinct) << distinct.error().message;
  EXPECT_EQ(5'000u, distinct->releases[0].downloads.size());
  // The copy is appended at the end while its twin sits in the middle, so comparing neighbours
  // would not find it.
  const std::string xml = feedWith(itemWith(kBasics + downloads + download("os2500")));
  const auto repeated = parseFeed(xml);
  ASSERT_FALSE(repeated);
  EXPECT_EQ("a second download for os2500/x86_64", repeated.error().message);
  // The last u:download is the added copy, so the error has to point at the repetition and not at
  // the first os2500. Adding one steps over the '<' to the element's name.
  EXPECT_EQ(xml.rfind("<u:download") + 1, repeated.error().offset);
}

TEST(FeedParser, refusesEveryCutOfAFeedAsMalformed) {
  Feed feed;
  feed.title = "Counter & <friends>";
  feed.applicationId = "org.example.counter";
  Release release = testing::makeRelease("1.0", foundation::WallTime(seconds(1'700'000'000)));
  release.downloads.push_back(Download{"linux", "x86_64", "https://example.org/a.tar.gz", 456,
                                       "application/gzip", Signature{9}});
  release.downloads[0].installerArguments = {"--quiet", "a \"b\""};
  feed.releases = {release};
  std::string xml = writeFeed(feed);
  // Puts a comment, an instruction, a character reference and an empty CDATA section ahead of the
  // item, so that some of the cuts below fall inside each of them. An unknown element carries the
  // last two, which leaves the feed's values as they were.
  xml.insert(xml.find("<item>"), "<!-- c --><?pi x?><x a='&#x41;'><![CDATA[]]></x>");
  // Guards the loop below: if the complete feed were refused, every cut would be refused too and
  // the loop would prove nothing.
  ASSERT_TRUE(parseFeed(xml)) << "the whole feed is read";
  // The loop has to stop short of the end of the closing rss tag. From there on the document is
  // complete, and a cut that loses no more than white space behind it would be read.
  const std::size_t rootEnd = xml.rfind("</rss>") + std::string_view("</rss>").size();
  for (std::size_t size = 0; size < rootEnd; ++size) {
    const auto parsed = parseFeed(std::string_view(xml).substr(0, size));
    ASSERT_FALSE(parsed) << size;
    // Many cuts also lack a serial, a version or a download, yet the kind must still be
    // malformedXml: a feed that was not received whole is reported as such and not as one whose
    // publisher left something out.
    EXPECT_EQ(FeedErrorKind::malformedXml, parsed.error().kind) << size;
    // Tighter than a check against the whole feed, because the offset must lie within the part
    // that was handed over.
    EXPECT_LE(parsed.error().offset, size) << size;
  }
}

TEST(FeedParser, reportsTheOffsetOfTheElementAtFault) {
  // The first item is complete and the second has no download, so an offset that names the first
  // item, or the channel, would fail the check.
  const std::string xml = feedWith(itemWith(kBasics + download()) + itemWith(kBasics));
  const auto parsed = parseFeed(xml);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(xml.rfind("<item>") + 1, parsed.error().offset) << "the offset of the element's name";
}

TEST(FeedParser, refusesAFeedOverTheCapBeforeParsing) {
  const std::string xml = feedWith(itemWith(kBasics + download()));
  // One byte below the feed's size is refused and exactly its size is read, which makes maxBytes
  // the largest size still accepted.
  const auto parsed = parseFeed(xml, FeedLimits{.maxBytes = xml.size() - 1});
  ASSERT_FALSE(parsed);
  EXPECT_EQ(FeedErrorKind::tooLarge, parsed.error().kind);
  EXPECT_TRUE(parseFeed(xml, FeedLimits{.maxBytes = xml.size()}));
}

TEST(FeedParser, readsDatesWithZonesAndWithoutDayNames) {
  // The first four texts name one moment, 10:00 UTC on 4 March 2025, with a zone east or west of
  // it, a one-digit day, no seconds or no day name. For 23:30 at -1030, adding ten and a half
  // hours gives 10:00 the next day. The last two lie near the ends of what a signed 64-bit count
  // of nanoseconds from 1970 can hold, about 9,223,372,036 seconds either way. The 1677 text
  // becomes 01:59:59 UTC on 22 September once its two hours are added.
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
