// Any bytes either are refused with an error or read as a feed that the writer writes in a form
// the parser reads back to the same feed. And the feed reader's XML is never laxer than XML: a
// document it finds well-formed, pugixml (kept here as the second opinion) parses too.
#include <cstddef>
#include <cstdint>
#include <pugixml.hpp>
#include <string_view>

#include "fuzz_check.h"
#include "updater/feed_parser.h"
#include "updater/feed_writer.h"

namespace {

// Every kind of refusal but these comes after the whole document was read as well-formed XML.
bool foundWellFormed(const updater::Expected<updater::Feed, updater::FeedError>& feed) {
  if (feed) return true;
  const updater::FeedErrorKind kind = feed.error().kind;
  return kind != updater::FeedErrorKind::malformedXml &&
         kind != updater::FeedErrorKind::forbiddenDoctype &&
         kind != updater::FeedErrorKind::tooLarge;
}

bool pugixmlParses(std::string_view xml) {
  constexpr unsigned everything = pugi::parse_default | pugi::parse_declaration | pugi::parse_pi |
                                  pugi::parse_comments | pugi::parse_doctype;
  pugi::xml_document document;
  return static_cast<bool>(
      document.load_buffer(xml.data(), xml.size(), everything, pugi::encoding_utf8));
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the fuzzing library calls it by this name
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  const auto feed = updater::parseFeed(xml);
  if (foundWellFormed(feed)) {
    fuzz::require(pugixmlParses(xml), "a document read as well-formed is not well-formed XML");
  }
  if (!feed) {
    fuzz::require(feed.error().offset <= xml.size(), "an error points past the end of the feed");
    return 0;
  }
  const std::string written = updater::writeFeed(*feed);
  const auto again = updater::parseFeed(written);
  fuzz::require(again.hasValue(), "a feed read is written in a form that cannot be read back");
  fuzz::require(updater::writeFeed(*again) == written,
                "a feed read, written and read again is a different feed");
  return 0;
}
