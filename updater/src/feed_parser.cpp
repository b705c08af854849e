/*
 * Turns the bytes of an RSS 2.0 update feed into a Feed, or into one error with a kind, a message
 * and an offset. parseFeed checks the size, parses the XML, refuses a document type, and finds the
 * prefix bound to the update namespace before it hands the channel to a FeedReader. The reader
 * goes down from channel to item to download, filling each object in place and returning at the
 * first problem. Elements may come in any order, so what is required is checked only after the
 * children of a node have been read. Unknown elements and attributes are skipped.
 */
#include "updater/feed_parser.h"

#include <algorithm>
#include <pugixml.hpp>

#include "detail/parse_number.h"
#include "detail/rfc822_date.h"
#include "updater/encoding.h"
#include "updater/https_address.h"

namespace updater {
namespace {

// Only what pugixml needs to read plain elements and attributes. The document type is parsed so
// that it can be refused; pugixml never expands entities of its own accord, and a feed with a
// document type declaration is rejected before anything is read from it.
constexpr unsigned parseFlags = pugi::parse_cdata | pugi::parse_escapes | pugi::parse_eol |
                                pugi::parse_wconv_attribute | pugi::parse_doctype;

// The four characters XML counts as white space; unlike std::isspace, the answer does not depend
// on the locale.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A loop rather than find_first_not_of, which searches the set of spaces once per character:
// feeds hold hundreds of thousands of values.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// pugixml answers -1 when it has no position, as for an empty node; that becomes 0 so the cast
// cannot turn it into a huge offset.
std::size_t offsetOf(const pugi::xml_node& node) {
  const auto offset = node.offset_debug();
  return offset < 0 ? 0 : static_cast<std::size_t>(offset);
}

// A year between groups already spreads a release over six years; the cap keeps the rollout's
// arithmetic far from overflowing.
constexpr std::uint64_t maxPhasedRolloutSeconds = std::uint64_t{365} * 24 * 60 * 60;

std::string dateProblem(std::string_view element, std::string_view text, std::string_view why) {
  return std::string(element) + " '" + std::string(text) + "' " + std::string(why);
}

// Reads one feed document; the first problem found ends the reading.
class FeedReader {
 public:
  explicit FeedReader(std::string prefix) : _prefix(std::move(prefix)) {}

  // Children are taken in document order: a repeated title, link, application, serial or expires
  // replaces the earlier one, while each item adds a release. On an error the partly filled feed
  // is dropped with this call.
  Expected<Feed, FeedError> readChannel(const pugi::xml_node& channel) {
    Feed feed;
    bool haveApplication = false;
    bool haveSerial = false;
    for (const pugi::xml_node& child : channel.children()) {
      const std::string_view name = child.name();
      if (name == "title") {
        feed.title = child.text().get();
      } else if (name == "link") {
        feed.link = trimmed(child.text().get());
      } else if (name == "item") {
        // Counts the items once, at the first of them, so that the vector does not grow and move
        // releases already read.
        if (feed.releases.empty()) feed.releases.reserve(countItems(channel));
        if (auto error = readItem(child, feed.releases.emplace_back())) return *error;
      } else if (isOurs(name, "application")) {
        feed.applicationId = trimmed(child.text().get());
        // An application of nothing but spaces counts as missing, and the last application
        // decides.
        haveApplication = !feed.applicationId.empty();
      } else if (isOurs(name, "serial")) {
        auto serial = detail::parseNumber<std::uint64_t>(trimmed(child.text().get()));
        if (!serial) return invalid(child, "serial is not a whole number");
        feed.serial = *serial;
        haveSerial = true;
      } else if (isOurs(name, "expires")) {
        const std::string_view text = trimmed(child.text().get());
        auto expires = detail::parseRfc822Date(text);
        if (!expires) return invalid(child, dateProblem("expires", text, expires.error()));
        feed.expires = *expires;
      }
    }
    // Can only be decided after the loop, since both elements may follow the items.
    if (!haveApplication) return missing(channel, "channel has no " + _prefix + ":application");
    if (!haveSerial) return missing(channel, "channel has no " + _prefix + ":serial");
    return feed;
  }

 private:
  bool isOurs(std::string_view name, std::string_view local) const {
    return ourLocalName(name) == local;
  }
  // "version" for "<prefix>:version"; empty for a name outside our namespace.
  std::string_view ourLocalName(std::string_view name) const {
    // The size test keeps the index inside the name. With the prefix "u", "u:version" has its
    // colon at index 1 and gives "version", while "ux:version" has an 'x' there and gives nothing.
    if (name.size() <= _prefix.size() || name[_prefix.size()] != ':' ||
        !name.starts_with(_prefix)) {
      return {};
    }
    return name.substr(_prefix.size() + 1);
  }

  static FeedError missing(const pugi::xml_node& node, std::string message) {
    return FeedError{FeedErrorKind::missingValue, std::move(message), offsetOf(node)};
  }
  static FeedError invalid(const pugi::xml_node& node, std::string message) {
    return FeedError{FeedErrorKind::invalidValue, std::move(message), offsetOf(node)};
  }

  // Counts only direct children named "item", the same ones that readChannel reads.
  static std::size_t countItems(const pugi::xml_node& channel) {
    std::size_t count = 0;
    for (const pugi::xml_node& child : channel.children("item")) {
      (void)child;
      ++count;
    }
    return count;
  }

  // Fills `release` in place: feeds hold thousands of items, and moving each one costs.
  std::optional<FeedError> readItem(const pugi::xml_node& item, Release& release) {
    // Kept apart from `release` until the end, so that an empty optional shows that the element
    // never came.
    std::optional<Version> version;
    std::optional<foundation::WallTime> published;
    for (const pugi::xml_node& child : item.children()) {
      const std::string_view name = child.name();
      // Titles, release notes and installer arguments keep their white space; the other values are
      // compared, parsed or stored trimmed.
      const std::string_view whole = child.text().get();
      const std::string_view text = trimmed(whole);
      // Empty for plain RSS names and for other prefixes, which therefore match none of the
      // branches on `local`.
      const std::string_view local = ourLocalName(name);
      if (name == "title") {
        release.title = whole;
      } else if (name == "pubDate") {
        auto date = detail::parseRfc822Date(text);
        if (!date) return invalid(child, dateProblem("pubDate", text, date.error()));
        published = *date;
      } else if (local == "version") {
        // Parsed at once so that the error points at this element rather than at the item.
        version = Version::parse(text);
        if (!version) return invalid(child, "version '" + std::string(text) + "' is not a version");
      } else if (local == "displayVersion") {
        release.displayVersion = text;
      } else if (local == "releaseNotes") {
        release.releaseNotes = whole;
      } else if (local == "releaseNotesLink") {
        if (!isHttpsAddress(text))
          return invalid(child, "releaseNotesLink is not an HTTPS address");
        release.releaseNotesUrl = text;
      } else if (local == "minimumOsVersion") {
        release.minimumOsVersion = Version::parse(text);
        if (!release.minimumOsVersion) return invalid(child, "minimumOsVersion is not a version");
      } else if (local == "critical") {
        // Only these two spellings pass: "True" or "1" is an error rather than a silent false.
        if (text != "true" && text != "false")
          return invalid(child, "critical is not true or false");
        release.critical = text == "true";
      } else if (local == "channel") {
        release.channel = text;
      } else if (local == "phasedRolloutInterval") {
        auto seconds = detail::parseNumber<std::uint64_t>(text);
        if (!seconds) return invalid(child, "phasedRolloutInterval is not a number of seconds");
        // Tested while still unsigned, before it becomes a signed duration. The limit is 365 *
        // 86,400 = 31,536,000 s, which still passes; one second more is refused.
        if (*seconds > maxPhasedRolloutSeconds) {
          return invalid(child, "phasedRolloutInterval of " + std::string(text) +
                                    " s is longer than a year (" +
                                    std::to_string(maxPhasedRolloutSeconds) + " s)");
        }
        release.phasedRolloutInterval = std::chrono::seconds(*seconds);
      } else if (local == "download") {
        // Most releases have a download for each of a few systems.
        if (release.downloads.empty()) release.downloads.reserve(4);
        if (auto error = readDownload(child, release.downloads.emplace_back())) return *error;
        const Download& added = release.downloads.back();
        // Compares the new download with the earlier ones only: with three in the list, indexes 0
        // and 1 are visited and the new one at 2 is not compared with itself. So each pair of
        // system and architecture occurs once per release.
        for (std::size_t index = 0; index + 1 < release.downloads.size(); ++index) {
          const Download& other = release.downloads[index];
          if (other.os == added.os && other.arch == added.arch) {
            return invalid(child, "a second download for " + other.os + "/" + other.arch);
          }
        }
      }
    }
    if (!version) return missing(item, "item has no " + _prefix + ":version");
    if (!published) return missing(item, "item has no pubDate");
    if (release.downloads.empty()) return missing(item, "item has no " + _prefix + ":download");
    // The two are alternatives. Tested after the loop because either may come first.
    if (!release.releaseNotes.empty() && !release.releaseNotesUrl.empty()) {
      return invalid(item, "item has both releaseNotes and releaseNotesLink");
    }
    release.version = std::move(*version);
    release.published = *published;
    // Must follow the assignment of `release.version`, whose text stands in when the feed gives no
    // displayVersion or an empty one.
    if (release.displayVersion.empty()) release.displayVersion = release.version.text();
    return std::nullopt;
  }

  // Required attributes each set one bit in `seen`, and the values that have a format are checked
  // on the way. installedSize is optional and so has no bit. The bits record presence, so an os
  // attribute with an empty value still counts as given.
  std::optional<FeedError> readDownload(const pugi::xml_node& node, Download& download) {
    // One pass over the attributes: feeds hold thousands of downloads.
    enum Seen { os = 1, arch = 2, url = 4, length = 8, type = 16, signature = 32, all = 63 };
    int seen = 0;
    for (const pugi::xml_attribute& attribute : node.attributes()) {
      const std::string_view name = attribute.name();
      const std::string_view value = attribute.value();
      if (name == "os") {
        download.os = value;
        seen |= os;
      } else if (name == "arch") {
        download.arch = value;
        seen |= arch;
      } else if (name == "url") {
        if (!isHttpsAddress(value)) return invalid(node, "download url is not an HTTPS address");
        download.url = value;
        seen |= url;
      } else if (name == "type") {
        download.type = value;
        seen |= type;
      } else if (name == "length") {
        auto bytes = detail::parseNumber<std::uint64_t>(value);
        // Zero is refused here, while an installedSize of zero is accepted below.
        if (!bytes || *bytes == 0) return invalid(node, "download length is not a positive number");
        download.length = *bytes;
        seen |= length;
      } else if (name == "installedSize") {
        auto bytes = detail::parseNumber<std::uint64_t>(value);
        if (!bytes) return invalid(node, "download installedSize is not a number");
        download.installedSize = *bytes;
      } else if (name == "signature") {
        // The result is compared with the fixed size of the signature, so a value that decodes to
        // fewer bytes is refused instead of leaving the rest of the array unset.
        if (decodeBase64(value, download.signature) != download.signature.size()) {
          return invalid(node, "download signature is not 64 bytes of base64");
        }
        seen |= signature;
      }
    }
    // All six bits add up to 63. If only length is missing, `seen` is 63 - 8 = 55, and the loop
    // finds the first bit that is not set. With several missing, the order of this table decides
    // which one is named.
    if (seen != all) {
      for (const auto& [bit, attributeName] : {std::pair{os, "os"},
                                               {arch, "arch"},
                                               {url, "url"},
                                               {length, "length"},
                                               {type, "type"},
                                               {signature, "signature"}}) {
        if ((seen & bit) == 0) {
          return missing(node, std::string("download has no ") + attributeName + " attribute");
        }
      }
    }
    // Arguments keep their document order and their exact text, and an empty one is kept as an
    // empty argument.
    for (const pugi::xml_node& child : node.children()) {
      if (isOurs(child.name(), "argument"))
        download.installerArguments.emplace_back(child.text().get());
    }
    return std::nullopt;
  }

  // Without the colon, as ourPrefix returns it.
  std::string _prefix;
};

// The prefix bound to our namespace on the rss element; feeds declare it there.
std::optional<std::string> ourPrefix(const pugi::xml_node& rss) {
  // Returns the first prefix whose value equals the namespace exactly: "xmlns:u" gives "u", the
  // part after the six characters of "xmlns:". A default namespace, declared by plain "xmlns", is
  // not accepted.
  for (const pugi::xml_attribute& attribute : rss.attributes()) {
    const std::string_view name = attribute.name();
    if (name.starts_with("xmlns:") && attribute.value() == feedNamespace) {
      return std::string(name.substr(6));
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view toString(FeedErrorKind kind) {
  // There is no default case, so compilers that check switches can point out a kind without a
  // text; the line after the switch serves values outside the enumeration.
  switch (kind) {
    case FeedErrorKind::tooLarge:
      return "feed too large";
    case FeedErrorKind::malformedXml:
      return "malformed XML";
    case FeedErrorKind::forbiddenDoctype:
      return "document type declaration";
    case FeedErrorKind::notAFeed:
      return "not an update feed";
    case FeedErrorKind::missingValue:
      return "missing value";
    case FeedErrorKind::invalidValue:
      return "invalid value";
  }
  return "feed error";
}

// Each step relies on the one before it, from the cheapest test to the full reading. Texts taken
// from `document` are views into it, so whatever the Feed keeps must be copied before this
// function returns.
Expected<Feed, FeedError> parseFeed(std::string_view xml, const FeedLimits& limits) {
  // Comes before parsing, so an oversized feed costs neither the parser's copy of the input nor
  // its tree. A feed of exactly maxBytes passes.
  if (xml.size() > limits.maxBytes) {
    return FeedError{FeedErrorKind::tooLarge,
                     "feed is " + std::to_string(xml.size()) + " bytes, more than the limit of " +
                         std::to_string(limits.maxBytes),
                     limits.maxBytes};
  }
  pugi::xml_document document;
  const pugi::xml_parse_result parsed =
      document.load_buffer(xml.data(), xml.size(), parseFlags, pugi::encoding_utf8);
  if (!parsed) {
    // pugixml points one past the end when the document stops inside an attribute.
    return FeedError{FeedErrorKind::malformedXml,
                     std::string("XML is not well-formed: ") + parsed.description(),
                     std::min(static_cast<std::size_t>(parsed.offset), xml.size())};
  }
  // A document type can only stand at the top level, so the document's direct children are enough
  // to look at.
  for (const pugi::xml_node& node : document.children()) {
    if (node.type() == pugi::node_doctype) {
      return FeedError{FeedErrorKind::forbiddenDoctype,
                       "feeds must not have a document type declaration", offsetOf(node)};
    }
  }
  const pugi::xml_node rss = document.document_element();
  // A document without a root element gives an empty node, and a missing attribute an empty value;
  // both compare unequal here and need no test of their own.
  if (std::string_view(rss.name()) != "rss" ||
      std::string_view(rss.attribute("version").value()) != "2.0") {
    return FeedError{FeedErrorKind::notAFeed, "the document is not RSS 2.0", offsetOf(rss)};
  }
  const auto prefix = ourPrefix(rss);
  if (!prefix) {
    return FeedError{FeedErrorKind::notAFeed,
                     "the rss element does not declare the namespace " + std::string(feedNamespace),
                     offsetOf(rss)};
  }
  // Takes the first channel; further ones are not read.
  const pugi::xml_node channel = rss.child("channel");
  if (!channel) {
    return FeedError{FeedErrorKind::missingValue, "rss has no channel", offsetOf(rss)};
  }
  return FeedReader(*prefix).readChannel(channel);
}

}  // namespace updater
