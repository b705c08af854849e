/*
 * Turns the text of an update feed into a Feed, or into the first FeedError found. parseFeed
 * checks the size, lets XmlDocument check the whole document, then has a FeedReader walk down from
 * rss through channel, item and download to delta. From rss to download, forEachChild runs the
 * walk: it keeps the namespace scope in step, refuses repeated and look-alike elements, and calls
 * a visitor that stores the value. Children may come in any order, so required ones are checked
 * after the walk of their parent. The feed's prefix must be bound before the channel is read.
 */
#include "updater/feed_parser.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "feed/rfc822_date.h"
#include "feed/xml_document.h"
#include "feed/xml_namespaces.h"
#include "system/parse_number.h"
#include "updater/encoding.h"
#include "updater/https_address.h"

namespace updater {
namespace {

using detail::ExpandedName;
using detail::NamespaceDeclaration;
using detail::QualifiedName;
using detail::XmlDocument;

// A year between groups already spreads a release over six years; the cap keeps the rollout's
// arithmetic far from overflowing.
constexpr std::uint64_t kMaxPhasedRolloutSeconds = std::uint64_t{365} * 24 * 60 * 60;

// The two vocabularies the feed is written in: RSS's elements, in no namespace, and ours.
enum class Vocabulary { rss, ours };

// An element a part of the feed reads, and whether it may stand there more than once.
struct KnownElement {
  Vocabulary vocabulary;
  std::string_view name;
  bool repeats = false;
};

// A name in no table may still appear: forEachChild checks neither its count nor its namespace,
// and the visitors pass over it. An element that a visitor starts to read therefore needs an entry
// here, or a second one would replace the first unnoticed.
constexpr std::array kRssElements{KnownElement{Vocabulary::rss, "channel"}};
constexpr std::array kChannelElements{
    KnownElement{Vocabulary::rss, "title"},      KnownElement{Vocabulary::rss, "link"},
    KnownElement{Vocabulary::rss, "item", true}, KnownElement{Vocabulary::ours, "application"},
    KnownElement{Vocabulary::ours, "serial"},    KnownElement{Vocabulary::ours, "expires"}};
// channel here is our own value inside an item, not RSS's channel element.
constexpr std::array kItemElements{KnownElement{Vocabulary::rss, "title"},
                                   KnownElement{Vocabulary::rss, "pubDate"},
                                   KnownElement{Vocabulary::ours, "version"},
                                   KnownElement{Vocabulary::ours, "displayVersion"},
                                   KnownElement{Vocabulary::ours, "releaseNotes"},
                                   KnownElement{Vocabulary::ours, "releaseNotesLink"},
                                   KnownElement{Vocabulary::ours, "minimumOsVersion"},
                                   KnownElement{Vocabulary::ours, "critical"},
                                   KnownElement{Vocabulary::ours, "channel"},
                                   KnownElement{Vocabulary::ours, "phasedRolloutInterval"},
                                   KnownElement{Vocabulary::ours, "download", true}};
constexpr std::array kDownloadElements{KnownElement{Vocabulary::ours, "argument", true},
                                       KnownElement{Vocabulary::ours, "delta", true}};

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Returns a part of the same text, so it is valid only as long as that is; text of spaces alone
// comes out empty.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// The reason completes the sentence the element's name begins: expires 'soon' is not an RFC 822
// date.
std::string dateProblem(std::string_view element, std::string_view text, std::string_view why) {
  return std::string(element) + " '" + std::string(text) + "' " + std::string(why);
}

// The namespace declarations an element makes; the document's checks have found them valid.
std::vector<NamespaceDeclaration> declarationsOf(pugi::xml_node element) {
  std::vector<NamespaceDeclaration> declarations;
  // Ordinary attributes give no declaration and are skipped. Dereferencing the split name relies
  // on the checks of XmlDocument::read; an unchecked document must not come here.
  for (const pugi::xml_attribute attribute : element.attributes()) {
    if (auto declaration = detail::declarationOf(*detail::splitQualifiedName(attribute.name()),
                                                 attribute.value())) {
      declarations.push_back(*declaration);
    }
  }
  return declarations;
}

// An element as the feed reader sees it: its name read through the declarations in force, and
// where it starts.
struct FeedElement {
  pugi::xml_node node;
  ExpandedName name;
  // Whether its name is written with a prefix.
  bool prefixed = false;
  std::size_t offset = 0;

  [[nodiscard]] bool is(Vocabulary vocabulary, std::string_view local) const {
    // RSS's elements are in no namespace, hence the empty URI: neither x:title nor a title under a
    // default namespace is RSS's title. The prefix as written plays no part here.
    const std::string_view uri =
        vocabulary == Vocabulary::rss ? std::string_view() : kFeedNamespace;
    return name.local == local && name.namespaceUri == uri;
  }

  // The value of the attribute of that name in no namespace, or nothing.
  [[nodiscard]] std::optional<std::string_view> attribute(std::string_view wanted) const {
    // Compares the name as written, so x:url does not answer for url. An attribute with an empty
    // value is found, not missing.
    for (const pugi::xml_attribute candidate : node.attributes()) {
      if (wanted == candidate.name()) return candidate.value();
    }
    return std::nullopt;
  }
};

FeedError missing(const FeedElement& element, std::string message) {
  return FeedError{FeedErrorKind::missingValue, std::move(message), element.offset};
}
FeedError invalid(const FeedElement& element, std::string message) {
  return FeedError{FeedErrorKind::invalidValue, std::move(message), element.offset};
}

// Reads the feed's model from a checked document. The first problem found ends the reading.
class FeedReader {
 public:
  // Keeps a reference: the document must outlive the reader.
  explicit FeedReader(const XmlDocument& xml) : _xml(xml) {}

  Expected<Feed, FeedError> readRss() {
    const pugi::xml_node root = _xml.root();
    // Not left again, because all that is read lies inside the root.
    _scope.enter(declarationsOf(root));
    const FeedElement rss = elementOf(root);
    // A missing version attribute compares unequal to "2.0" and is refused as well.
    if (!rss.is(Vocabulary::rss, "rss") || rss.attribute("version") != "2.0") {
      return FeedError{FeedErrorKind::notAFeed, "the document is not RSS 2.0", rss.offset};
    }
    // Before the children, because ours() and the messages built from it need the prefix.
    if (auto error = bindOurNamespace(rss)) return *error;
    std::optional<Feed> feed;
    auto error = forEachChild(rss, kRssElements, [&](const FeedElement& child) {
      // Other children of rss are passed over. The returns spell out one type because a lambda
      // with no stated return type cannot mix two.
      if (!child.is(Vocabulary::rss, "channel")) return std::optional<FeedError>();
      auto read = readChannel(child);
      if (!read) return std::optional<FeedError>(read.error());
      feed = std::move(*read);
      return std::optional<FeedError>();
    });
    if (error) return *error;
    if (!feed) return missing(rss, "rss has no channel");
    return std::move(*feed);
  }

 private:
  // Our namespace is bound once, on the rss element, to one prefix that no declaration rebinds:
  // so whoever reads the feed by its prefixes (every copy of the updater before this one did)
  // and whoever reads it by namespaces take the same elements for ours.
  std::optional<FeedError> bindOurNamespace(const FeedElement& rss) {
    // Takes the first prefixed declaration of our namespace on rss itself; one that stands only
    // further down does not count.
    for (const auto& [declaration, element] : _xml.declarations()) {
      if (_prefix.empty() && element == rss.node && declaration.uri == kFeedNamespace &&
          !declaration.prefix.empty()) {
        _prefix = declaration.prefix;
      }
    }
    const auto notAFeed = [&](pugi::xml_node element, std::string message) {
      return FeedError{FeedErrorKind::notAFeed, std::move(message), _xml.offsetOf(element)};
    };
    if (_prefix.empty()) {
      return notAFeed(rss.node, "the rss element does not declare the namespace " +
                                    std::string(kFeedNamespace) + " with a prefix");
    }
    // Goes over every declaration the document lists, wherever it stands. With the prefix u bound
    // on rss, a later v for the same namespace is refused, and so is u for another one; declaring
    // u again for the same namespace passes.
    for (const auto& [declaration, element] : _xml.declarations()) {
      if (declaration.uri == kFeedNamespace && declaration.prefix != _prefix) {
        return notAFeed(element, declaration.prefix.empty()
                                     ? "the namespace " + std::string(kFeedNamespace) +
                                           " is declared as a default namespace"
                                     : "the namespace " + std::string(kFeedNamespace) +
                                           " is bound to a second prefix, " +
                                           std::string(declaration.prefix));
      }
      if (declaration.prefix == _prefix && declaration.uri != kFeedNamespace) {
        return notAFeed(element, "the prefix " + std::string(_prefix) +
                                     " of the feed's namespace is bound to another one");
      }
    }
    return std::nullopt;
  }

  FeedElement elementOf(pugi::xml_node node) const {
    // The node's own declarations must be entered first, because its name may use a prefix it
    // declares itself. Both dereferences rely on the document's checks: names split, and prefixes
    // are bound.
    const QualifiedName qualified = *detail::splitQualifiedName(node.name());
    return FeedElement{node, *_scope.elementName(qualified), !qualified.prefix.empty(),
                       _xml.offsetOf(node)};
  }

  // The name as this feed writes it, for messages: with the prefix u, serial becomes u:serial.
  std::string ours(std::string_view local) const {
    return std::string(_prefix) + ":" + std::string(local);
  }
  std::string nameOf(const KnownElement& known) const {
    return known.vocabulary == Vocabulary::rss ? std::string(known.name) : ours(known.name);
  }

  // Calls `visit` with each child element of `parent`, inside the child's own declarations.
  // Refuses a second of an element that may stand there once, and an element written as one the
  // part reads but placed in another namespace by a default namespace declaration: a reader
  // that does not read namespaces would take it for the one it looks like.
  template <std::size_t count, typename Visit>
  std::optional<FeedError> forEachChild(const FeedElement& parent,
                                        const std::array<KnownElement, count>& known, Visit visit) {
    // One flag for each table entry, fresh for each parent, so two items may each have a title.
    std::array<bool, count> seen{};
    for (pugi::xml_node node = parent.node.first_child(); node; node = node.next_sibling()) {
      if (node.type() != pugi::node_element) continue;
      // enter and leave must pair up around each child, or its declarations would also apply to
      // its siblings.
      _scope.enter(declarationsOf(node));
      const FeedElement child = elementOf(node);
      std::optional<FeedError> error;
      for (std::size_t index = 0; index < count && !error; ++index) {
        const KnownElement& candidate = known[index];
        if (child.is(candidate.vocabulary, candidate.name)) {
          // Found before visit runs, so a second element never overwrites the first one's value.
          if (seen[index] && !candidate.repeats) {
            error = invalid(child,
                            std::string(parent.name.local) + " has a second " + nameOf(candidate));
          }
          seen[index] = true;
        } else if (!child.prefixed && !child.name.namespaceUri.empty() &&
                   candidate.vocabulary == Vocabulary::rss && child.name.local == candidate.name) {
          // Reached by a plain title that declares a default namespace, but not by x:title, whose
          // prefix already tells it apart.
          error = FeedError{FeedErrorKind::notAFeed,
                            "<" + std::string(candidate.name) + "> is in the namespace " +
                                std::string(child.name.namespaceUri) + ", not RSS's",
                            child.offset};
        }
      }
      // Runs while the child's scope is open, so that a nested forEachChild sees the declarations
      // of all its ancestors. Skipped once an error is found.
      if (!error) error = visit(child);
      _scope.leave();
      if (error) return error;
    }
    return std::nullopt;
  }

  // The element's own character data and CDATA sections, in order; what its child elements hold
  // is not part of it.
  std::string_view textOf(const FeedElement& element) {
    // One piece is returned as it stands in the document, without a copy; more are joined in
    // _scratch. The next joined text overwrites that, so callers must use the result before
    // calling again. Example: "1." followed by a CDATA section "2" gives "1.2", and no piece at
    // all gives an empty text.
    std::string_view only;
    std::size_t pieces = 0;
    for (pugi::xml_node node = element.node.first_child(); node; node = node.next_sibling()) {
      if (node.type() != pugi::node_pcdata && node.type() != pugi::node_cdata) continue;
      if (++pieces == 1) {
        only = node.value();
      } else {
        if (pieces == 2) _scratch.assign(only);
        _scratch += node.value();
      }
    }
    return pieces > 1 ? std::string_view(_scratch) : only;
  }

  Expected<Feed, FeedError> readChannel(const FeedElement& channel) {
    Feed feed;
    // A flag of its own, because 0 is a number like any other and cannot mean absent.
    bool haveSerial = false;
    auto error = forEachChild(channel, kChannelElements, [&](const FeedElement& child) {
      if (child.is(Vocabulary::rss, "title")) {
        feed.title = textOf(child);
      } else if (child.is(Vocabulary::rss, "link")) {
        feed.link = trimmed(textOf(child));
      } else if (child.is(Vocabulary::rss, "item")) {
        // Filled in place at the end of the list. After an error the whole feed is dropped, so a
        // half-read release does not get out.
        return readItem(child, feed.releases.emplace_back());
      } else if (child.is(Vocabulary::ours, "application")) {
        feed.applicationId = trimmed(textOf(child));
      } else if (child.is(Vocabulary::ours, "serial")) {
        auto serial = detail::parseNumber<std::uint64_t>(trimmed(textOf(child)));
        if (!serial) return std::optional(invalid(child, "serial is not a whole number"));
        feed.serial = *serial;
        haveSerial = true;
      } else if (child.is(Vocabulary::ours, "expires")) {
        const std::string_view text = trimmed(textOf(child));
        auto expires = detail::parseRfc822Date(text);
        if (!expires) {
          return std::optional(invalid(child, dateProblem("expires", text, expires.error())));
        }
        feed.expires = *expires;
      }
      return std::optional<FeedError>();
    });
    if (error) return *error;
    // An application element holding only spaces counts as missing too. Title, link, items and
    // expires are not asked for, so a feed without them passes and keeps Feed's defaults.
    if (feed.applicationId.empty())
      return missing(channel, "channel has no " + ours("application"));
    if (!haveSerial) return missing(channel, "channel has no " + ours("serial"));
    return feed;
  }

  // The values an item must have, found.
  struct ItemSeen {
    bool version = false;
    bool published = false;
  };

  std::optional<FeedError> readItem(const FeedElement& item, Release& release) {
    ItemSeen seen;
    // One entry per platform, so that finding a second download for one stays linear however
    // many an item holds.
    std::unordered_set<std::string> platforms;
    auto error = forEachChild(item, kItemElements, [&](const FeedElement& child) {
      if (child.is(Vocabulary::rss, "title")) {
        release.title = textOf(child);
      } else if (child.is(Vocabulary::ours, "releaseNotes")) {
        release.releaseNotes = textOf(child);
      } else if (child.is(Vocabulary::ours, "download")) {
        Download& download = release.downloads.emplace_back();
        // Must come before the platform check, which needs os and arch filled in.
        if (auto problem = readDownload(child, download)) return problem;
        // The zero character keeps the two parts apart: os "ab" with arch "c" and os "a" with arch
        // "bc" give different keys. XML text cannot contain it.
        if (!platforms.insert(download.os + '\0' + download.arch).second) {
          return std::optional(
              invalid(child, "a second download for " + download.os + "/" + download.arch));
        }
      } else if (child.is(Vocabulary::rss, "pubDate") ||
                 child.name.namespaceUri == kFeedNamespace) {
        // Any other element of ours comes here too; names readItemValue does not know are ignored.
        return readItemValue(child, trimmed(textOf(child)), release, seen);
      }
      return std::optional<FeedError>();
    });
    if (error) return error;
    if (!seen.version) return missing(item, "item has no " + ours("version"));
    if (!seen.published) return missing(item, "item has no pubDate");
    if (release.downloads.empty()) return missing(item, "item has no " + ours("download"));
    // Judged by content, so an empty releaseNotes beside a link passes.
    if (!release.releaseNotes.empty() && !release.releaseNotesUrl.empty()) {
      return invalid(item, "item has both releaseNotes and releaseNotesLink");
    }
    // Also covers an empty displayVersion element. It needs the version, hence its place after
    // that check.
    if (release.displayVersion.empty()) release.displayVersion = release.version.text();
    return std::nullopt;
  }

  // One of the item's values read as trimmed text: pubDate, or one of ours.
  static std::optional<FeedError> readItemValue(const FeedElement& element, std::string_view text,
                                                Release& release, ItemSeen& seen) {
    // Apart from pubDate, readItem passes only elements of our namespace, so in the later branches
    // the local name decides alone.
    const std::string_view local = element.name.local;
    if (element.is(Vocabulary::rss, "pubDate")) {
      auto date = detail::parseRfc822Date(text);
      if (!date) return invalid(element, dateProblem("pubDate", text, date.error()));
      release.published = *date;
      seen.published = true;
    } else if (local == "version") {
      auto version = Version::parse(text);
      if (!version) return invalid(element, "version '" + std::string(text) + "' is not a version");
      release.version = std::move(*version);
      seen.version = true;
    } else if (local == "displayVersion") {
      release.displayVersion = text;
    } else if (local == "releaseNotesLink") {
      if (!isHttpsAddress(text)) {
        return invalid(element, "releaseNotesLink is not an HTTPS address");
      }
      release.releaseNotesUrl = text;
    } else if (local == "minimumOsVersion") {
      release.minimumOsVersion = Version::parse(text);
      if (!release.minimumOsVersion) return invalid(element, "minimumOsVersion is not a version");
    } else if (local == "critical") {
      // Exact lower-case words only: "1" and "True" are refused. Without the element, Release's
      // default stays.
      if (text != "true" && text != "false") {
        return invalid(element, "critical is not true or false");
      }
      release.critical = text == "true";
    } else if (local == "channel") {
      release.channel = text;
    } else if (local == "phasedRolloutInterval") {
      auto seconds = detail::parseNumber<std::uint64_t>(text);
      if (!seconds) return invalid(element, "phasedRolloutInterval is not a number of seconds");
      // Compared while still unsigned, since std::chrono::seconds is signed and a huge count could
      // turn negative in it. The limit is 365 * 24 * 60 * 60 = 31536000: that many seconds pass,
      // one more does not.
      if (*seconds > kMaxPhasedRolloutSeconds) {
        return invalid(element, "phasedRolloutInterval of " + std::string(text) +
                                    " s is longer than a year (" +
                                    std::to_string(kMaxPhasedRolloutSeconds) + " s)");
      }
      release.phasedRolloutInterval = std::chrono::seconds(*seconds);
    }
    return std::nullopt;
  }

  std::optional<FeedError> readDownload(const FeedElement& element, Download& download) {
    if (auto error = readDownloadAttributes(element, download)) return error;
    return forEachChild(element, kDownloadElements,
                        [&](const FeedElement& child) -> std::optional<FeedError> {
                          if (child.is(Vocabulary::ours, "argument")) {
                            // Not trimmed: outer spaces belong to the argument. The order in the
                            // document is kept.
                            download.installerArguments.emplace_back(textOf(child));
                          } else if (child.is(Vocabulary::ours, "delta")) {
                            // A second delta from one version is kept but never used: a client
                            // takes the first.
                            if (auto problem = readDelta(child, download.deltas.emplace_back()))
                              return problem;
                          }
                          return std::nullopt;
                        });
  }

  static std::optional<FeedError> readDelta(const FeedElement& element, Delta& delta) {
    // All four are found present here, which is what lets the lines below dereference attribute()
    // without a test.
    for (const char* name : {"from", "url", "length", "signature"}) {
      if (!element.attribute(name)) {
        return missing(element, "delta has no " + std::string(name) + " attribute");
      }
    }
    auto from = Version::parse(*element.attribute("from"));
    if (!from) return invalid(element, "delta from is not a version");
    delta.from = *from;
    const std::string_view url = *element.attribute("url");
    if (!isHttpsAddress(url)) return invalid(element, "delta url is not an HTTPS address");
    delta.url = url;
    const auto length = detail::parseNumber<std::uint64_t>(*element.attribute("length"));
    if (!length || *length == 0) return invalid(element, "delta length is not a positive number");
    delta.length = *length;
    // decodeBase64 gives the number of bytes written, or nothing for bad text or text too long for
    // the buffer, so this one comparison also catches a short signature. 64 bytes take 88
    // characters, the last two of them padding: 88 / 4 * 3 - 2 = 64.
    if (decodeBase64(*element.attribute("signature"), delta.signature) != delta.signature.size()) {
      return invalid(element, "delta signature is not 64 bytes of base64");
    }
    return std::nullopt;
  }

  static std::optional<FeedError> readDownloadAttributes(const FeedElement& element,
                                                         Download& download) {
    const auto required = [&](std::string_view name) -> Expected<std::string_view, FeedError> {
      if (auto value = element.attribute(name)) return *value;
      return missing(element, "download has no " + std::string(name) + " attribute");
    };
    // The first name in this order that is missing is the one reported; after the loop all six can
    // be dereferenced.
    for (const char* name : {"os", "arch", "url", "length", "type", "signature"}) {
      if (auto value = required(name); !value) return value.error();
    }
    download.os = *element.attribute("os");
    download.arch = *element.attribute("arch");
    download.type = *element.attribute("type");
    const std::string_view url = *element.attribute("url");
    if (!isHttpsAddress(url)) return invalid(element, "download url is not an HTTPS address");
    download.url = url;
    const auto length = detail::parseNumber<std::uint64_t>(*element.attribute("length"));
    if (!length || *length == 0) {
      return invalid(element, "download length is not a positive number");
    }
    download.length = *length;
    // Optional, unlike the six above. 0 is not refused here, while the length has to be positive.
    if (const auto installedSize = element.attribute("installedSize")) {
      const auto bytes = detail::parseNumber<std::uint64_t>(*installedSize);
      if (!bytes) return invalid(element, "download installedSize is not a number");
      download.installedSize = *bytes;
    }
    if (decodeBase64(*element.attribute("signature"), download.signature) !=
        download.signature.size()) {
      return invalid(element, "download signature is not 64 bytes of base64");
    }
    return std::nullopt;
  }

  const XmlDocument& _xml;
  detail::NamespaceScope _scope;
  // The prefix the rss element binds our namespace to.
  std::string_view _prefix;
  // Text of more than one piece, joined.
  std::string _scratch;
};

}  // namespace

// Lists the kinds with no default label, so that a compiler can warn when a new one is left out;
// the return after the switch serves values outside the enumeration.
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
  // Checked before parsing, so that an oversized text costs no parsing work. A feed of exactly
  // maxBytes passes; the offset reported is that of the first byte beyond the limit.
  if (xml.size() > limits.maxBytes) {
    return FeedError{FeedErrorKind::tooLarge,
                     "feed is " + std::to_string(xml.size()) + " bytes, more than the limit of " +
                         std::to_string(limits.maxBytes),
                     limits.maxBytes};
  }
  // A document that is not well-formed is reported as such, whatever else is wrong with it: the
  // whole document is checked before the feed is read from it.
  auto document = XmlDocument::read(xml);
  if (!document) return document.error();
  return FeedReader(*document).readRss();
}

}  // namespace updater
