// generate-feed, sign-feed and check-feed.

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <system_error>

#include "commands.h"
#include "feed_update.h"
#include "file_digest.h"
#include "files.h"
#include "key_file.h"
#include "key_options.h"
#include "release_archive.h"
#include "release_delta.h"
#include "updater/feed_parser.h"
#include "updater/feed_trust.h"
#include "updater/feed_writer.h"
#include "updater/http_client.h"
#include "updater/install/install_request.h"

namespace publisher {
namespace {

// The reader's cap; a larger feed would be refused by every application.
constexpr std::size_t kMaxFeedBytes = updater::FeedLimits{}.maxBytes;

// Shared by reading, writing, signing and checking, so a parse error reads the same in each. The
// byte offset refers to the XML that was parsed, which for writeCheckedFeed is the new text and
// not the file's present content.
std::string describe(const std::filesystem::path& file, const updater::FeedError& error) {
  return file.string() + ": not a valid feed: " + std::string(updater::toString(error.kind)) +
         ": " + error.message + " (at byte " + std::to_string(error.offset) + ")";
}

// For callers that cannot go on without a valid feed: a parse error becomes a Failure, and so exit
// code 1. checkFeed parses for itself instead, because it reports the error among other problems.
updater::Feed readFeed(const std::filesystem::path& file) {
  auto feed = updater::parseFeed(readFile(file, kMaxFeedBytes));
  if (!feed) throw Failure(describe(file, feed.error()));
  return std::move(feed).value();
}

// How long a feed is valid when --valid-days is not given: long enough that a feed renewed once a
// month never lapses, short enough that a captured copy is soon refused.
constexpr long kDefaultValidDays = 90;
// Limits --valid-days and is also the room publicationTime demands after SOURCE_DATE_EPOCH, so
// that even the longest validity can be represented. The 3650 in the help of generate-feed and the
// year 2252 in the error below are written out by hand and have to follow a change here.
constexpr long kMaxValidDays = 3650;

// Reproducible builds set SOURCE_DATE_EPOCH so that the same inputs give the same feed.
foundation::WallTime publicationTime() {
  if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number look out of range.
    errno = 0;
    const long long seconds = std::strtoll(epoch, &end, 10);
    // Ten years of validity must still fit in wall time after it.
    const auto time = foundation::wallTimeFrom(
        std::chrono::sys_seconds(std::chrono::seconds(seconds)) + std::chrono::days(kMaxValidDays));
    // The whole variable must be a number: an empty string leaves end at epoch, and "12x" leaves
    // it at the 'x'. Anything unusable is an error rather than a fall back to the clock, which
    // would quietly make the feed differ from run to run.
    if (end != epoch && *end == '\0' && errno == 0 && seconds >= 0 && time) {
      // The time with ten years added served just for the range test; the publication time is the
      // given second itself.
      return foundation::WallTime(std::chrono::seconds(seconds));
    }
    throw UsageError("SOURCE_DATE_EPOCH '" + std::string(epoch) +
                     "' is not a time in seconds from 1970 to 2252");
  }
  // Cut to whole seconds, the same precision that SOURCE_DATE_EPOCH gives.
  return std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
}

// Counts from the publication time passed in, not from the clock, so under SOURCE_DATE_EPOCH the
// expiry is reproducible too.
foundation::WallTime expiry(const Arguments& arguments, foundation::WallTime now) {
  const auto days = arguments.value("valid-days");
  if (!days) return now + std::chrono::days(kDefaultValidDays);
  char* end = nullptr;
  const long count = std::strtol(days->c_str(), &end, 10);
  // Needs no errno check: on overflow strtol returns the largest or smallest long, and both fall
  // outside 1 to 3650. "30d" fails because parsing stops at the 'd'.
  if (end == days->c_str() || *end != '\0' || count <= 0 || count > kMaxValidDays) {
    throw UsageError("--valid-days '" + *days + "' is not a number of days from 1 to " +
                     std::to_string(kMaxValidDays));
  }
  return now + std::chrono::days(count);
}

std::filesystem::path folderOf(const std::filesystem::path& file) {
  // A bare "feed.xml" has an empty parent path, so "." stands for the current folder;
  // "out/feed.xml" gives "out".
  return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

// The file name a download's address ends with, percent-escapes decoded.
std::string fileNameOf(const std::string& url) {
  // Without a '/', find_last_of returns npos and adding 1 wraps it to 0, so the whole string is
  // taken. "/files/app%2B1.zip?x=1" becomes "app%2B1.zip" once the query is cut, and "app+1.zip"
  // after decoding.
  std::string name = url.substr(url.find_last_of('/') + 1);
  name = name.substr(0, name.find_first_of("?#"));
  std::string decoded;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // An escape is decoded only with two hex digits after the '%'; otherwise the '%' is kept as an
    // ordinary character. The test also means stoi gets valid digits and cannot throw.
    if (name[i] == '%' && i + 2 < name.size() &&
        std::isxdigit(static_cast<unsigned char>(name[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(name[i + 2]))) {
      decoded += static_cast<char>(std::stoi(name.substr(i + 1, 2), nullptr, 16));
      // Skips the two digits; the loop's own increment steps past the '%'.
      i += 2;
    } else {
      decoded += name[i];
    }
  }
  return decoded;
}

// The file in `folder` a download or delta names, when its length and signature are the feed's;
// otherwise says why not in `problems`.
std::optional<std::filesystem::path> checkedFile(const std::string& what, const std::string& url,
                                                 std::uint64_t declaredLength,
                                                 const updater::Signature& signature,
                                                 const std::vector<updater::PublicKey>& keys,
                                                 const std::filesystem::path& folder,
                                                 std::ostream& progressOut,
                                                 std::vector<std::string>& problems) {
  // The checks run from cheap to costly: existence, then length, then a digest of the whole file.
  // Each failure adds one problem and ends the check, so a file of the wrong length is not also
  // reported for its signature.
  const std::string name = fileNameOf(url);
  const auto file = folder / name;
  std::error_code error;
  // The error_code overload turns a missing or unreadable file into a problem in the list instead
  // of an exception that would end the run. An address ending in '/' yields an empty name, which
  // is tested separately since the path would then be the folder.
  const auto length = std::filesystem::file_size(file, error);
  if (name.empty() || error) {
    problems.push_back(what + ": " + file.string() + " not found");
    return std::nullopt;
  }
  if (length != declaredLength) {
    problems.push_back(what + ": " + file.string() + " is " + std::to_string(length) +
                       " bytes, the feed says " + std::to_string(declaredLength));
    return std::nullopt;
  }
  // The signature covers the file's digest under the download content kind. Deltas come through
  // here as well, so they are verified under the same kind as archives.
  if (!updater::verifyDigest(updater::SignedContent::download, digestFile(file, progressOut),
                             signature, keys)) {
    problems.push_back(what + ": the signature of " + file.string() +
                       " does not verify with the given keys");
    return std::nullopt;
  }
  return file;
}

// Where check-feed finds the archives deltas apply to.
struct ArchivePlaces {
  std::filesystem::path folder;
  std::vector<std::filesystem::path> earlier;  // --earlier: archives of releases not in the feed
};

// The archive of `version` for the download's platform: as the feed lists it, in the folder, or
// else one of the earlier archives named so.
std::optional<std::filesystem::path> archiveOf(const updater::Feed& feed,
                                               const updater::Version& version,
                                               const updater::Download& like,
                                               const ArchivePlaces& places) {
  // A match in the feed wins over --earlier, and its path is returned without looking at the disk;
  // checkDeltas tests that it exists. A release that lacks the platform does not end the search.
  for (const updater::Release& release : feed.releases) {
    if (release.version != version) continue;
    for (const updater::Download& download : release.downloads) {
      if (download.os == like.os && download.arch == like.arch) {
        return places.folder / fileNameOf(download.url);
      }
    }
  }
  for (const std::filesystem::path& earlier : places.earlier) {
    // Earlier archives are recognized by file name alone, so a renamed one is not found even when
    // its content is right.
    const ArchiveName name = parseArchiveName(earlier.filename().string());
    if (name.version == version && name.os == like.os && name.arch == like.arch) return earlier;
  }
  return std::nullopt;
}

// Every delta of the download, rebuilt from the archive it applies to and compared with the
// download's archive.
void checkDeltas(const updater::Feed& feed, const updater::Release& release,
                 const updater::Download& download, const std::filesystem::path& archive,
                 const std::vector<updater::PublicKey>& keys, const ArchivePlaces& places,
                 std::ostream& progressOut, std::vector<std::string>& problems) {
  // Expects an archive that has already passed checkedFile, since it is the reference each rebuilt
  // result is compared with. A delta that cannot be checked adds its problem and the loop moves on
  // to the next.
  for (const updater::Delta& delta : download.deltas) {
    const std::string what = "version " + release.version.text() + " " + download.os + "/" +
                             download.arch + " delta from " + delta.from.text();
    // The delta's own length and signature come first; one that fails them is not applied at all.
    const auto file = checkedFile(what, delta.url, delta.length, delta.signature, keys,
                                  places.folder, progressOut, problems);
    if (!file) continue;
    const auto old = archiveOf(feed, delta.from, download, places);
    std::error_code error;
    // Covers both ways to lack the old archive: archiveOf knows of none, or it named a file that
    // is not on disk.
    if (!old || !std::filesystem::exists(*old, error)) {
      problems.push_back(what + ": no archive of " + delta.from.text() +
                         " to check it against, in the feed's folder or given with --earlier");
      continue;
    }
    try {
      // A returned value describes how the rebuilt result differs, while a Failure means the
      // comparison could not be completed. Both become problems, so one bad delta does not hide
      // the state of the others.
      if (auto differs = checkDelta(*file, {*old, delta.from}, {archive, release.version},
                                    updater::install::nameRulesFor(download.os))) {
        problems.push_back(what + ": " + *differs);
      }
    } catch (const Failure& failure) {
      problems.push_back(what + ": " + failure.what());
    }
  }
}

std::vector<std::string> checkDownloads(const updater::Feed& feed,
                                        const std::vector<updater::PublicKey>& keys,
                                        const ArchivePlaces& places, std::ostream& progressOut) {
  const std::filesystem::path& folder = places.folder;
  std::vector<std::string> problems;
  for (std::size_t i = 0; i < feed.releases.size(); ++i) {
    const updater::Release& release = feed.releases[i];
    // Looks back at earlier releases only, so a version listed twice is reported once, at its
    // second appearance.
    for (std::size_t j = 0; j < i; ++j) {
      if (feed.releases[j].version == release.version) {
        problems.push_back("version " + release.version.text() + " is in the feed twice");
      }
    }
    for (const updater::Download& download : release.downloads) {
      const std::string what =
          "version " + release.version.text() + " " + download.os + "/" + download.arch;
      const auto file = checkedFile(what, download.url, download.length, download.signature, keys,
                                    folder, progressOut, problems);
      // With no verified archive there is nothing to inspect or to compare deltas with, so the
      // download's remaining checks are skipped.
      if (!file) continue;
      // What clients check before they install it, with the size the feed declares.
      if (updater::install::releaseKindOf(download) == updater::install::ReleaseKind::archive) {
        // Caught here so that a bad archive adds a problem without stopping the run; its deltas
        // are still checked afterwards.
        try {
          checkArchive(*file, download.os, download.installedSize);
        } catch (const Failure& failure) {
          problems.push_back(what + ": " + failure.what());
        }
      }
      checkDeltas(feed, release, download, *file, keys, places, progressOut, problems);
    }
  }
  return problems;
}

// How many deltas each new archive gets: 3 by default where this build makes them.
int deltaCount(const Arguments& arguments) {
  const auto count = arguments.value("deltas");
  if (!count) return deltasSupported() ? 3 : 0;
  char* end = nullptr;
  const long number = std::strtol(count->c_str(), &end, 10);
  // A number too large for long comes back clamped and fails the upper limit. Zero is accepted and
  // turns deltas off.
  if (end == count->c_str() || *end != '\0' || number < 0 || number > 100) {
    throw UsageError("--deltas '" + *count + "' is not a number from 0 to 100");
  }
  // An explicit request fails where deltas are unsupported, whereas the default silently becomes 0
  // there. "--deltas 0" therefore works in each build.
  if (number > 0 && !deltasSupported()) {
    throw UsageError("--deltas: this build of the tool makes no deltas");
  }
  return static_cast<int>(number);
}

// Validates the options before generateFeed reads the key or the feed, so a usage error costs no
// work and changes no file.
FeedSources feedSourcesOf(const Arguments& arguments) {
  const std::string& urlPrefix = arguments.required("url-prefix");
  if (!updater::isHttpsAddress(urlPrefix)) {
    throw UsageError("--url-prefix '" + urlPrefix + "' is not an https:// address");
  }
  FeedSources sources;
  sources.archivesFolder = arguments.required("archives");
  sources.urlPrefix = urlPrefix;
  sources.applicationId = arguments.value("app-id").value_or("");
  sources.title = arguments.value("title").value_or("");
  sources.link = arguments.value("link").value_or("");
  // The time is taken once and expiry is computed from it, so publication and expiry lie exactly
  // the requested number of days apart.
  sources.now = publicationTime();
  sources.expires = expiry(arguments, sources.now);
  sources.deltas = deltaCount(arguments);
  for (const std::string& earlier : arguments.values("earlier")) {
    sources.earlierArchives.emplace_back(earlier);
  }
  return sources;
}

// Writes the feed only when it reads back: what is written must be what every application reads.
void writeCheckedFeed(const std::filesystem::path& feedFile, const updater::Feed& feed) {
  // The text that is parsed back is the very string written, and the Failure comes before the
  // write, so an existing feed keeps its content when the check fails.
  const std::string xml = updater::writeFeed(feed);
  if (auto check = updater::parseFeed(xml); !check) {
    throw Failure(describe(feedFile, check.error()) + " (nothing written)");
  }
  writeFileAtomically(feedFile, xml);
}

std::string releasesCount(const updater::Feed& feed) {
  const std::size_t count = feed.releases.size();
  return std::to_string(count) + " release" + (count == 1 ? "" : "s");
}

int generateFeed(const Arguments& arguments, Streams streams) {
  // Indexing without a test relies on minPositional being 1 in the command's definition, which
  // parse enforces before running it. The other feed commands rely on the same.
  const std::filesystem::path feedFile = arguments.positional()[0];
  const FeedSources sources = feedSourcesOf(arguments);
  const updater::KeyPair pair = readPrivateKeyFile(arguments.required("key"));

  std::optional<updater::Feed> existing;
  // An existing file that does not parse raises a Failure here, so it is never replaced by a feed
  // started from nothing.
  if (std::filesystem::exists(feedFile)) existing = readFeed(feedFile);
  const FeedUpdate update = updateFeed(existing, sources, pair.secretKey, streams.err);
  // Rewriting an unchanged feed would give it a new serial and expiry time and require signing it
  // again, so that takes --renew. The test needs an existing feed; a first feed goes on to be
  // written.
  if (existing && update.added.empty() && !arguments.flag("renew")) {
    streams.out << feedFile.string() << ": no new archives in " << sources.archivesFolder.string()
                << "; left as it was\n";
    return 0;
  }
  writeCheckedFeed(feedFile, update.feed);
  for (const std::string& added : update.added) streams.out << "added " << added << '\n';
  // The reminder matters because a signature made for the previous content does not match the new
  // bytes.
  streams.out << feedFile.string() << ": serial " << update.feed.serial << ", "
              << releasesCount(update.feed) << "; sign it with 'sign-feed'\n";
  return 0;
}

// Problems are collected rather than thrown, so that one run lists all of them.
using Problems = std::vector<std::string>;

void checkSignature(const Arguments& arguments, const std::filesystem::path& feedFile,
                    std::string_view xml, const std::vector<updater::PublicKey>& keys,
                    Problems& problems) {
  const std::filesystem::path signatureFile =
      arguments.value("signature-file").value_or(feedFile.string() + ".sig");
  try {
    // Verifies the bytes as read from disk, before any parsing. A missing or oversized signature
    // file raises a Failure, recorded below as a problem so that the content is still checked.
    if (auto signer = updater::checkFeedSignature(xml, readFile(signatureFile, 4096), keys);
        !signer) {
      problems.push_back(signatureFile.string() + ": " + signer.error().message);
    }
  } catch (const Failure& failure) {
    problems.push_back(failure.what());
  }
}

void checkContent(const Arguments& arguments, const std::filesystem::path& feedFile,
                  const updater::Feed& feed, const std::vector<updater::PublicKey>& keys,
                  std::ostream& progressOut, Problems& problems) {
  // Without --app-id the feed's own id is passed in, so the feed has to be given an id from
  // outside for a feed of another application to be noticed.
  const std::string applicationId = arguments.value("app-id").value_or(feed.applicationId);
  if (auto error = updater::checkFeedIdentity(feed, applicationId, std::nullopt,
                                              std::chrono::system_clock::now())) {
    problems.push_back(error->message);
  }
  if (!feed.expires) {
    problems.push_back(
        "the feed has no expiry time: whoever serves it can hold installs on these releases for "
        "ever, by serving this same feed again or answering 'not modified', and no install can "
        "tell; renew it with 'generate-feed --renew', which writes one");
  }
  // Comes after the identity and expiry checks, so --no-downloads skips just the work on archives
  // and deltas.
  if (arguments.flag("no-downloads")) return;
  ArchivePlaces places{arguments.value("archives").value_or(folderOf(feedFile).string()), {}};
  for (const std::string& earlier : arguments.values("earlier"))
    places.earlier.emplace_back(earlier);
  for (std::string& problem : checkDownloads(feed, keys, places, progressOut)) {
    problems.push_back(std::move(problem));
  }
}

int checkFeed(const Arguments& arguments, Streams streams) {
  const std::filesystem::path feedFile = arguments.positional()[0];
  const std::vector<updater::PublicKey> keys = publicKeysOf(arguments);
  // Failures in reading the keys or the feed are not collected: with either missing nothing can be
  // checked, so they end the command through runCommandLine.
  const std::string xml = readFile(feedFile, kMaxFeedBytes);
  Problems problems;
  // Runs before parsing, so a feed that does not parse still gets its signature reported.
  checkSignature(arguments, feedFile, xml, keys, problems);
  auto feed = updater::parseFeed(xml);
  if (!feed) {
    problems.push_back(describe(feedFile, feed.error()));
  } else {
    checkContent(arguments, feedFile, *feed, keys, streams.err, problems);
  }

  for (const std::string& problem : problems) {
    streams.out << feedFile.string() << ": " << problem << '\n';
  }
  // A feed that failed to parse has left a problem in the list, so it returns here. That is what
  // makes dereferencing feed in the success line below valid.
  if (!problems.empty()) {
    streams.out << feedFile.string() << ": " << problems.size() << " problem"
                << (problems.size() == 1 ? "" : "s") << '\n';
    return 1;
  }
  streams.out << feedFile.string() << ": ok, " << releasesCount(*feed) << '\n';
  return 0;
}

}  // namespace

// The options marked true are exactly those read with required(); dropping a mark would turn a
// missing option into a logic_error. The defaults 90 and 3 in the help are written out and must
// follow kDefaultValidDays and deltaCount.
Command generateFeedCommand() {
  return {
      .name = "generate-feed",
      .summary =
          "Write a feed, or add to an existing one, from a folder of release archives: "
          "versions, platforms, lengths and signatures are filled in and existing "
          "releases are kept.",
      .positionalUsage = "FEED",
      .minPositional = 1,
      .maxPositional = 1,
      .options = {{"key", OptionKind::value, "KEY_FILE",
                   "the private key the archives are signed with", true},
                  {"archives", OptionKind::value, "FOLDER", "the folder of release archives", true},
                  {"url-prefix", OptionKind::value, "URL",
                   "the https:// address the archives are served from", true},
                  {"app-id", OptionKind::value, "ID", "the application id (needed for a new feed)"},
                  {"title", OptionKind::value, "TEXT", "the feed's title"},
                  {"link", OptionKind::value, "URL", "the feed's link for people"},
                  {"valid-days", OptionKind::value, "DAYS",
                   "the feed expires this many days from now, 1 to 3650 (default: 90)"},
                  {"renew", OptionKind::flag, "",
                   "write the feed with a new serial and expiry time even when nothing is new"},
                  {"deltas", OptionKind::value, "N",
                   "make deltas to each new Linux archive from the N newest earlier ones in the "
                   "folder (default: 3; 0: none)"},
                  {"earlier", OptionKind::repeatedValue, "ARCHIVE",
                   "an earlier release's archive to make deltas from, besides those in the folder "
                   "(read, not added to the feed)"}},
      .details =
          "Archives are named <product>-<version>-<os>-<arch>.tar.gz (or .zip), with os linux\n"
          "or windows and arch x86_64 or arm64; release notes for a version are read from\n"
          "<product>-<version>.txt beside them. Deltas are written beside the archives as\n"
          "<product>-<old>-to-<new>-<os>-<arch>.delta and signed like them. The feed is\n"
          "replaced atomically, so a failure\n"
          "leaves it as it was; sign it afterwards with 'sign-feed'. SOURCE_DATE_EPOCH, when\n"
          "set, is the publication time of new releases and the start of the validity.\n"
          "Applications refuse the feed once it has expired: renew it (--renew) well before.\n",
      .run = generateFeed,
  };
}

Command signFeedCommand() {
  return {
      .name = "sign-feed",
      .summary = "Sign a feed: writes its detached signature to FEED.sig.",
      .positionalUsage = "FEED",
      .minPositional = 1,
      .maxPositional = 1,
      .options = {{"key", OptionKind::value, "KEY_FILE", "the private key", true},
                  {"output", OptionKind::value, "SIG_FILE",
                   "where to write the signature (default: FEED.sig)"}},
      .details = "The feed must parse: a feed applications would refuse is not signed.\n",
      .run =
          [](const Arguments& arguments, Streams streams) {
            const std::filesystem::path feedFile = arguments.positional()[0];
            const updater::KeyPair pair = readPrivateKeyFile(arguments.required("key"));
            const std::string xml = readFile(feedFile, kMaxFeedBytes);
            // Parsed only as a test: the signature is made over the bytes read from the file, not
            // over a rewritten feed, because check-feed verifies those same bytes.
            if (auto feed = updater::parseFeed(xml); !feed) {
              throw Failure(describe(feedFile, feed.error()) + "; not signed");
            }
            const auto output = arguments.value("output").value_or(feedFile.string() + ".sig");
            writeFileAtomically(output, updater::formatSignatureFile(updater::signBytes(
                                            updater::SignedContent::feed, xml, pair.secretKey)));
            streams.out << output << ": written\n";
            return 0;
          },
  };
}

// The --earlier option feeds archiveOf, which consults it after the feed's own releases. The exit
// code 1 promised in the details comes from checkFeed's return value, not from an exception.
Command checkFeedCommand() {
  return {
      .name = "check-feed",
      .summary =
          "Check a feed as an application would, and more: its signature, its content, "
          "and every download's length and signature against the files beside it.",
      .positionalUsage = "FEED",
      .minPositional = 1,
      .maxPositional = 1,
      .options = {kPublicKeysOption,
                  {"signature-file", OptionKind::value, "SIG_FILE",
                   "the feed's signature (default: FEED.sig)"},
                  {"archives", OptionKind::value, "FOLDER",
                   "where the downloads are (default: the feed's folder)"},
                  {"app-id", OptionKind::value, "ID", "the application id the feed must be for"},
                  {"no-downloads", OptionKind::flag, "", "check the feed only, not the downloads"},
                  {"earlier", OptionKind::repeatedValue, "ARCHIVE",
                   "an earlier release's archive that deltas apply to, when the feed lists none"}},
      .details =
          "Every delta is rebuilt from the archive it applies to and compared with its\n"
          "release's archive. Prints one line per problem; exit code 1 when there is any.\n",
      .run = checkFeed,
  };
}

}  // namespace publisher
