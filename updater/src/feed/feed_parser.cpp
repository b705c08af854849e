#include "updater/feed_parser.h"

#include <algorithm>
#include <cstring>

#include "feed/rfc822_date.h"
#include "feed/xml_reader.h"
#include "system/parse_number.h"
#include "updater/encoding.h"
#include "updater/https_address.h"

namespace updater {
namespace {

using detail::XmlAttribute;
using detail::XmlElement;
using detail::XmlReader;

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A loop rather than find_first_not_of, which searches the set of spaces once per character:
// feeds hold hundreds of thousands of values.
inline std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Whether `name` is `known`, one of the names the feed knows: with `known` a literal, the
// compiler compares the bytes in place of a call, and feeds hold hundreds of thousands of names.
bool named(std::string_view name, std::string_view known) {
  return name.size() == known.size() && std::memcmp(name.data(), known.data(), known.size()) == 0;
}

// Stores a value in a string of the model: feeds hold hundreds of thousands of values. Fields
// are mostly empty until stored once, and appending to an empty string skips the checks an
// assignment makes for a value that might overlap the string.
void store(std::string& field, std::string_view value) {
  field.clear();
  field.append(value);
}

// A year between groups already spreads a release over six years; the cap keeps the rollout's
// arithmetic far from overflowing.
constexpr std::uint64_t maxPhasedRolloutSeconds = std::uint64_t{365} * 24 * 60 * 60;

std::string dateProblem(std::string_view element, std::string_view text, std::string_view why) {
  return std::string(element) + " '" + std::string(text) + "' " + std::string(why);
}

FeedError missing(const XmlElement& element, std::string message) {
  return FeedError{FeedErrorKind::missingValue, std::move(message), element.offset};
}
FeedError invalid(const XmlElement& element, std::string message) {
  return FeedError{FeedErrorKind::invalidValue, std::move(message), element.offset};
}

// Reads the feed as the XML reader reads the document, checking and storing each value as it
// comes: one pass over the bytes. The first problem found ends the reading; a problem of the
// XML itself is the reader's error().
class FeedReader {
 public:
  explicit FeedReader(XmlReader& xml) : _xml(xml) {}

  Expected<Feed, FeedError> readRss(const XmlElement& rss) {
    if (rss.name != "rss" || attribute(rss, "version") != "2.0") {
      return FeedError{FeedErrorKind::notAFeed, "the document is not RSS 2.0", rss.offset};
    }
    if (!findOurPrefix(rss)) {
      return FeedError{
          FeedErrorKind::notAFeed,
          "the rss element does not declare the namespace " + std::string(feedNamespace),
          rss.offset};
    }
    std::optional<Expected<Feed, FeedError>> feed;
    XmlElement child;
    while (_xml.nextChild(child)) {
      if (child.name == "channel" && !feed) {
        feed = readChannel(child);
        if (!*feed) return std::move(*feed);
      } else if (!_xml.skipElement()) {
        break;
      }
    }
    if (_xml.failed()) return _xml.error();
    if (!feed) return missing(rss, "rss has no channel");
    return std::move(*feed);
  }

 private:
  // The value of the attribute of that name, or empty.
  std::string_view attribute(const XmlElement& element, std::string_view name) {
    for (const XmlAttribute& candidate : element.attributes) {
      if (candidate.name == name) return XmlReader::valueOf(candidate, _scratch);
    }
    return {};
  }

  // The prefix bound to our namespace on the rss element; feeds declare it there.
  bool findOurPrefix(const XmlElement& rss) {
    constexpr std::string_view declaration = "xmlns:";
    for (const XmlAttribute& candidate : rss.attributes) {
      if (candidate.name.starts_with(declaration) &&
          XmlReader::valueOf(candidate, _scratch) == feedNamespace) {
        _prefix = candidate.name.substr(declaration.size());
        return true;
      }
    }
    return false;
  }

  // "version" for "<prefix>:version"; empty for a name outside our namespace.
  std::string_view ourLocalName(std::string_view name) const {
    if (name.size() <= _prefix.size() || name[_prefix.size()] != ':') return {};
    // A byte at a time: prefixes are a letter or two, shorter than a call to compare them.
    for (std::size_t index = 0; index < _prefix.size(); ++index) {
      if (name[index] != _prefix[index]) return {};
    }
    return name.substr(_prefix.size() + 1);
  }

  std::string ours(std::string_view local) const {
    return std::string(_prefix) + ":" + std::string(local);
  }

  // The trimmed text of the element just started, or nothing when the document is faulty.
  std::optional<std::string_view> trimmedText() {
    const auto text = wholeText();
    if (!text) return std::nullopt;
    return trimmed(*text);
  }
  // The text of the element just started, or nothing when the document is faulty.
  std::optional<std::string_view> wholeText() {
    std::string_view text;
    if (!_xml.readText(text, _scratch)) return std::nullopt;
    return text;
  }
  // Stores the text of the element just started in `value`; false when the document is faulty.
  bool storeText(std::string& value) {
    const auto text = wholeText();
    if (text) store(value, *text);
    return text.has_value();
  }

  Expected<Feed, FeedError> readChannel(const XmlElement& channel) {
    Feed feed;
    bool haveApplication = false;
    bool haveSerial = false;
    XmlElement child;
    while (_xml.nextChild(child)) {
      const std::string_view local = ourLocalName(child.name);
      if (child.name == "title") {
        if (!storeText(feed.title)) break;
      } else if (child.name == "item") {
        if (auto error = readItem(child, feed.releases.emplace_back())) return *error;
        if (feed.releases.size() == 1)
          reserveReleases(feed.releases, _xml.position() - child.offset);
      } else if (child.name == "link" || local == "application") {
        const auto text = trimmedText();
        if (!text) break;
        if (child.name == "link") {
          store(feed.link, *text);
        } else {
          store(feed.applicationId, *text);
          haveApplication = !feed.applicationId.empty();
        }
      } else if (local == "serial") {
        const auto text = trimmedText();
        if (!text) break;
        auto serial = detail::parseNumber<std::uint64_t>(*text);
        if (!serial) return invalid(child, "serial is not a whole number");
        feed.serial = *serial;
        haveSerial = true;
      } else if (local == "expires") {
        const auto text = trimmedText();
        if (!text) break;
        auto expires = detail::parseRfc822Date(*text);
        if (!expires) return invalid(child, dateProblem("expires", *text, expires.error()));
        feed.expires = *expires;
      } else if (!_xml.skipElement()) {
        break;
      }
    }
    if (_xml.failed()) return _xml.error();
    if (!haveApplication) return missing(channel, "channel has no " + ours("application"));
    if (!haveSerial) return missing(channel, "channel has no " + ours("serial"));
    return feed;
  }

  // Room for the items that may follow, judged by the first one's size: feeds hold thousands, and
  // growing the list would move them all again and again. No item is shorter than
  // shortestItemBytes, which bounds what a short first item can make this reserve.
  void reserveReleases(std::vector<Release>& releases, std::size_t firstItemBytes) const {
    constexpr std::size_t shortestItemBytes = 128;
    releases.reserve(1 + _xml.bytesLeft() / std::max(firstItemBytes, shortestItemBytes));
  }

  // The values an item must have, found.
  struct ItemSeen {
    bool version = false;
    bool published = false;
  };

  // Fills `release` in place: feeds hold thousands of items, and moving each one costs.
  std::optional<FeedError> readItem(const XmlElement& item, Release& release) {
    ItemSeen seen;
    XmlElement child;
    while (_xml.nextChild(child)) {
      const std::string_view local = ourLocalName(child.name);
      if (named(child.name, "title")) {
        if (!storeText(release.title)) break;
      } else if (named(local, "releaseNotes")) {
        if (!storeText(release.releaseNotes)) break;
      } else if (named(local, "download")) {
        // Most releases have a download for each of a few systems.
        if (release.downloads.empty()) release.downloads.reserve(4);
        if (auto error = readDownload(child, release.downloads.emplace_back())) return error;
        const Download& added = release.downloads.back();
        for (std::size_t index = 0; index + 1 < release.downloads.size(); ++index) {
          const Download& other = release.downloads[index];
          if (other.os == added.os && other.arch == added.arch) {
            return invalid(child, "a second download for " + other.os + "/" + other.arch);
          }
        }
      } else if (!local.empty() || named(child.name, "pubDate")) {
        const auto text = trimmedText();
        if (!text) break;
        if (auto error = readItemValue(child, local, *text, release, seen)) {
          return error;
        }
      } else if (!_xml.skipElement()) {
        break;
      }
    }
    if (_xml.failed()) return _xml.error();
    if (!seen.version) return missing(item, "item has no " + ours("version"));
    if (!seen.published) return missing(item, "item has no pubDate");
    if (release.downloads.empty()) return missing(item, "item has no " + ours("download"));
    if (!release.releaseNotes.empty() && !release.releaseNotesUrl.empty()) {
      return invalid(item, "item has both releaseNotes and releaseNotesLink");
    }
    if (release.displayVersion.empty()) release.displayVersion = release.version.text();
    return std::nullopt;
  }

  // One of the item's values read as trimmed text; `local` is empty for pubDate.
  static std::optional<FeedError> readItemValue(const XmlElement& element, std::string_view local,
                                                std::string_view text, Release& release,
                                                ItemSeen& seen) {
    if (local.empty()) {
      auto date = detail::parseRfc822Date(text);
      if (!date) return invalid(element, dateProblem("pubDate", text, date.error()));
      release.published = *date;
      seen.published = true;
    } else if (named(local, "version")) {
      auto version = Version::parse(text);
      if (!version) return invalid(element, "version '" + std::string(text) + "' is not a version");
      release.version = std::move(*version);
      seen.version = true;
    } else if (named(local, "displayVersion")) {
      store(release.displayVersion, text);
    } else if (named(local, "releaseNotesLink")) {
      if (!isHttpsAddress(text))
        return invalid(element, "releaseNotesLink is not an HTTPS address");
      store(release.releaseNotesUrl, text);
    } else if (named(local, "minimumOsVersion")) {
      release.minimumOsVersion = Version::parse(text);
      if (!release.minimumOsVersion) return invalid(element, "minimumOsVersion is not a version");
    } else if (named(local, "critical")) {
      if (text != "true" && text != "false") {
        return invalid(element, "critical is not true or false");
      }
      release.critical = text == "true";
    } else if (named(local, "channel")) {
      store(release.channel, text);
    } else if (named(local, "phasedRolloutInterval")) {
      auto seconds = detail::parseNumber<std::uint64_t>(text);
      if (!seconds) return invalid(element, "phasedRolloutInterval is not a number of seconds");
      if (*seconds > maxPhasedRolloutSeconds) {
        return invalid(element, "phasedRolloutInterval of " + std::string(text) +
                                    " s is longer than a year (" +
                                    std::to_string(maxPhasedRolloutSeconds) + " s)");
      }
      release.phasedRolloutInterval = std::chrono::seconds(*seconds);
    }
    return std::nullopt;
  }

  std::optional<FeedError> readDownload(const XmlElement& element, Download& download) {
    if (auto error = readDownloadAttributes(element, download)) return error;
    XmlElement child;
    while (_xml.nextChild(child)) {
      if (named(ourLocalName(child.name), "argument")) {
        if (!storeText(download.installerArguments.emplace_back())) break;
      } else if (!_xml.skipElement()) {
        break;
      }
    }
    if (_xml.failed()) return _xml.error();
    return std::nullopt;
  }

  std::optional<FeedError> readDownloadAttributes(const XmlElement& element, Download& download) {
    // One pass over the attributes: feeds hold thousands of downloads.
    enum Seen { os = 1, arch = 2, url = 4, length = 8, type = 16, signature = 32, all = 63 };
    int seen = 0;
    for (const XmlAttribute& attribute : element.attributes) {
      const std::string_view name = attribute.name;
      const std::string_view value = XmlReader::valueOf(attribute, _scratch);
      if (named(name, "os")) {
        store(download.os, value);
        seen |= os;
      } else if (named(name, "arch")) {
        store(download.arch, value);
        seen |= arch;
      } else if (named(name, "url")) {
        if (!isHttpsAddress(value)) return invalid(element, "download url is not an HTTPS address");
        store(download.url, value);
        seen |= url;
      } else if (named(name, "type")) {
        store(download.type, value);
        seen |= type;
      } else if (named(name, "length")) {
        auto bytes = detail::parseNumber<std::uint64_t>(value);
        if (!bytes || *bytes == 0) {
          return invalid(element, "download length is not a positive number");
        }
        download.length = *bytes;
        seen |= length;
      } else if (named(name, "installedSize")) {
        auto bytes = detail::parseNumber<std::uint64_t>(value);
        if (!bytes) return invalid(element, "download installedSize is not a number");
        download.installedSize = *bytes;
      } else if (named(name, "signature")) {
        if (decodeBase64(value, download.signature) != download.signature.size()) {
          return invalid(element, "download signature is not 64 bytes of base64");
        }
        seen |= signature;
      }
    }
    if (seen == all) return std::nullopt;
    for (const auto& [bit, attributeName] : {std::pair{os, "os"},
                                             {arch, "arch"},
                                             {url, "url"},
                                             {length, "length"},
                                             {type, "type"},
                                             {signature, "signature"}}) {
      if ((seen & bit) == 0) {
        return missing(element, std::string("download has no ") + attributeName + " attribute");
      }
    }
    return std::nullopt;
  }

  XmlReader& _xml;
  std::string_view _prefix;
  // Text and attribute values that had to be decoded, until they are checked and stored.
  std::string _scratch;
};

}  // namespace

std::string_view toString(FeedErrorKind kind) {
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

Expected<Feed, FeedError> parseFeed(std::string_view xml, const FeedLimits& limits) {
  if (xml.size() > limits.maxBytes) {
    return FeedError{FeedErrorKind::tooLarge,
                     "feed is " + std::to_string(xml.size()) + " bytes, more than the limit of " +
                         std::to_string(limits.maxBytes),
                     limits.maxBytes};
  }
  XmlReader reader(xml);
  XmlElement root;
  if (!reader.readRoot(root)) return reader.error();
  auto feed = FeedReader(reader).readRss(root);
  // A document that is not well-formed is reported as such, whatever else is wrong with it: the
  // rest of the document is read even when the feed is refused.
  if (!reader.readToEnd()) return reader.error();
  return feed;
}

}  // namespace updater
