#include "updater/https_address.h"

#include <gtest/gtest.h>

#include <vector>

#include "updater/feed_parser.h"

namespace updater {
namespace {

TEST(HttpsAddress, needsTheSchemeInAnyCaseAndAHost) {
  struct Case {
    const char* address;
    bool accepted;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"https://example.org/appcast.xml", true, "the usual form"},
      {"HTTPS://Example.org/appcast.xml", true, "schemes are case-insensitive"},
      {"https://127.0.0.1:8443/appcast.xml?channel=beta", true, "address, port and query"},
      {"https://[::1]:8443/appcast.xml", true, "an IPv6 literal"},
      {"https://example.org", true, "no path"},
      {"https://abcd", true, "a host of four characters that ends the address"},
      {"https://user@abcdefgh", true, "user information, then a host of eight characters"},
      {"http://example.org/appcast.xml", false, "plain HTTP"},
      {"file:///etc/passwd", false, "a local file"},
      {"https://", false, "nothing after the scheme"},
      {"https:///appcast.xml", false, "no host"},
      {"https://:8443/appcast.xml", false, "a port but no host"},
      {"https://user@/appcast.xml", false, "user information but no host"},
      {"https://exa mple.org/", false, "a space"},
      {"https://example.org/a\r\nHost: other", false, "a line break"},
      {"example.org/appcast.xml", false, "no scheme"},
      {"", false, "empty"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.accepted, isHttpsAddress(c.address)) << c.why;
}

// Every byte value at every place of a long path is judged as a single character would be.
TEST(HttpsAddress, refusesEveryControlCharacterWhereverItStands) {
  const std::string valid = "https://example.org/releases/2025/counter-1.2.3-linux-x86_64.tar.gz";
  for (std::size_t at = std::string_view("https://example.org").size(); at < valid.size(); ++at) {
    for (int byte = 0; byte < 256; ++byte) {
      std::string address = valid;
      address[at] = static_cast<char>(byte);
      const bool control = byte <= 0x20 || byte == 0x7F;
      ASSERT_EQ(!control, isHttpsAddress(address)) << "byte " << byte << " at " << at;
    }
  }
}

// A control character or a space is found at every place of the host, and any other character
// that does not end or divide the host is taken.
TEST(HttpsAddress, judgesEveryByteWhereverItStandsInTheHost) {
  const std::string valid = "https://downloads.example.org/counter.zip";
  const std::size_t hostStart = std::string_view("https://").size();
  for (std::size_t at = hostStart; at < valid.find('/', hostStart); ++at) {
    for (int byte = 0; byte < 256; ++byte) {
      const char c = static_cast<char>(byte);
      if (c == '/' || c == '?' || c == '#' || c == '@' || c == ':') continue;
      std::string address = valid;
      address[at] = c;
      const bool control = byte <= 0x20 || byte == 0x7F;
      ASSERT_EQ(!control, isHttpsAddress(address)) << "byte " << byte << " at " << at;
    }
  }
}

// A host of any length is read to its end and no further, whatever follows it.
TEST(HttpsAddress, takesAHostOfEveryLengthWhateverEndsIt) {
  for (std::size_t length = 1; length <= 24; ++length) {
    const std::string host(length, 'a');
    for (const char* after : {"", "/", "/appcast.xml", ":8443", "?q", "#f"}) {
      // An exact-size copy, so that a sanitizer sees any read past the address's end.
      const std::string address = "https://" + host + after;
      const std::vector<char> bytes(address.begin(), address.end());
      EXPECT_TRUE(isHttpsAddress(std::string_view(bytes.data(), bytes.size()))) << address;
    }
  }
}

// The feed's links pass the same test as the feed's own address.
TEST(HttpsAddress, decidesWhichDownloadLinksAFeedMayCarry) {
  const auto feedWithDownload = [](const std::string& url) {
    return "<?xml version=\"1.0\"?><rss version=\"2.0\" "
           "xmlns:u=\"urn:counter-updater:feed:1\"><channel><title>C</title>"
           "<u:application>a</u:application><u:serial>1</u:serial><item>"
           "<pubDate>Tue, 04 Mar 2025 10:00:00 +0000</pubDate><u:version>1.2.0</u:version>"
           "<u:download os=\"linux\" arch=\"x86_64\" url=\"" +
           url + R"(" length="10" type="t" signature=")" + std::string(86, 'A') +
           "==\"/></item></channel></rss>";
  };
  EXPECT_TRUE(parseFeed(feedWithDownload("HTTPS://example.org/a.tar.gz")));
  EXPECT_FALSE(parseFeed(feedWithDownload("https:///a.tar.gz")));
}

}  // namespace
}  // namespace updater
