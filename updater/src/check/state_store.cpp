/*
 * Keeps the updater's state between runs in a text file of key=value lines. load reads it and
 * always returns a usable state: an unreadable or damaged file is moved aside and the state starts
 * afresh. If it cannot be moved, load sets _keepFile, and save then refuses to write over it, so
 * load has to come before the first save. parseState and save are two halves of one format and
 * must change together.
 */
#include "updater/state_store.h"

#include <algorithm>
#include <string_view>

#include "foundation/files.h"
#include "system/parse_number.h"
#include "system/private_folder.h"
#include "updater/encoding.h"
#include "updater/signature.h"

namespace updater {
namespace {

// May stand anywhere in the file, but a file without it counts as damaged.
constexpr std::string_view kFormatLine = "format=1";
// "serial.<signing key in hex>=<highest serial accepted under it>"
constexpr std::string_view kSerialPrefix = "serial.";
// "failedRelease=<fingerprint> <version>", one line per release, oldest first.
constexpr std::string_view kFailedRelease = "failedRelease";
// How many damaged files are kept aside at most.
constexpr int kDamagedCopies = 10;

// Returns why the content is damaged, if it is.
std::optional<std::string> parseState(std::string_view content, UpdaterState& state) {
  // On damage the lines before it have already been stored in the state, so the caller must
  // discard what was filled in.
  int number = 0;
  bool sawFormat = false;
  // The one failed release of earlier files, in two keys.
  std::optional<FailedRelease> earlierFailure;
  // Split by hand: a string stream would bring up the C++ locales in the program for these lines.
  for (std::string_view rest = content; !rest.empty();) {
    const auto lineEnd = rest.find('\n');
    const std::string_view line = rest.substr(0, lineEnd);
    // A last line without a line feed is still read: the find gives npos, the line takes all that
    // is left, and the rest becomes empty, which ends the loop.
    rest = lineEnd == rest.npos ? std::string_view() : rest.substr(lineEnd + 1);
    ++number;
    if (line.empty() || line.front() == '#') continue;
    if (line == kFormatLine) {
      sawFormat = true;
      continue;
    }
    // The first '=' separates, so a value may contain more of them: "etag=a=b" gives the value
    // "a=b".
    const auto equals = line.find('=');
    if (equals == std::string::npos) return "line " + std::to_string(number) + " has no '='";
    const std::string_view key = line.substr(0, equals);
    const std::string_view value = line.substr(equals + 1);
    if (key == "lastCheck") {
      auto seconds = detail::parseNumber<std::int64_t>(value);
      if (!seconds) return "line " + std::to_string(number) + ": lastCheck is not a number";
      state.lastCheck =
          foundation::wallTimeFrom(std::chrono::sys_seconds(std::chrono::seconds(*seconds)));
      if (!state.lastCheck) {
        return "line " + std::to_string(number) + ": lastCheck " + std::string(value) +
               " is outside the times this program can hold";
      }
    } else if (key == "highestSerial") {
      auto serial = detail::parseNumber<std::uint64_t>(value);
      if (!serial) return "line " + std::to_string(number) + ": highestSerial is not a number";
      // Names no key, so it is held apart until StandardUpdater spreads it over the trusted keys.
      state.unscopedSerial = *serial;
    } else if (key.starts_with(kSerialPrefix)) {
      // The key's name carries the 32 bytes of the signing key as 64 hex digits.
      auto signer = fixedFromHex<32>(key.substr(kSerialPrefix.size()));
      auto serial = detail::parseNumber<std::uint64_t>(value);
      if (!signer || !serial) {
        return "line " + std::to_string(number) + ": not a key's serial";
      }
      state.highestSerials[*signer] = *serial;
    } else if (key == "skippedVersion") {
      state.skippedVersion = value;
    } else if (key == kFailedRelease) {
      // The first space separates, so "ab12 1.4 beta" gives the fingerprint "ab12" and the version
      // "1.4 beta". A fingerprint therefore must not hold a space, which save checks.
      const auto space = value.find(' ');
      if (space == value.npos) return "line " + std::to_string(number) + ": not a failed release";
      state.failedReleases.push_back({.version = std::string(value.substr(space + 1)),
                                      .fingerprint = std::string(value.substr(0, space))});
    } else if (key == "failedVersion") {
      // Whichever of the two keys comes first creates the entry. The addressed mark makes
      // failedBefore compare with the fingerprint that includes the download's address.
      if (!earlierFailure) earlierFailure.emplace().addressed = true;
      earlierFailure->version = value;
    } else if (key == "failedFingerprint") {
      if (!earlierFailure) earlierFailure.emplace().addressed = true;
      earlierFailure->fingerprint = value;
    } else if (key == "etag") {
      state.feedValidators.etag = value;
    } else if (key == "lastModified") {
      state.feedValidators.lastModified = value;
    } else if (key == "feedUrl") {
      state.validatedFeedUrl = value;
    } else if (key == "installId") {
      state.installId = value;
    }
    // Keys written by later versions are ignored rather than treated as damage.
  }
  if (!sawFormat) return std::string("no known format line");
  // Goes to the front as the oldest, where withFailure drops entries first.
  if (earlierFailure) state.failedReleases.insert(state.failedReleases.begin(), *earlierFailure);
  state.feedValidators = storableValidators(state.feedValidators);
  return std::nullopt;
}

// A line break inside a value would make the rest of it be read as a line of its own.
bool holdsLineBreak(std::string_view value) {
  return value.find_first_of("\r\n") != value.npos;
}

}  // namespace

// An unfit validator is cleared, not shortened, since a shortened one would no longer match what
// the server sent.
CacheValidators storableValidators(CacheValidators validators) {
  auto drop = [](std::string& value) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and count
    // as control characters.
    const bool control = std::ranges::any_of(
        value, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; });
    if (control || value.size() > kLongestValidator) value.clear();
  };
  drop(validators.etag);
  drop(validators.lastModified);
  return validators;
}

// 16 random bytes, written as 32 hex digits. rolloutGroup derives the group from this id, so a new
// id can change an installation's place in a rollout.
std::string makeInstallId() {
  std::array<std::uint8_t, 16> id{};
  fillWithRandomBytes(id);
  return toHex(id);
}

StateStore::StateStore(std::filesystem::path file, WarningSink warn)
    : _file(std::move(file)), _warn(std::move(warn)) {}

UpdaterState StateStore::load() {
  UpdaterState state;
  // Both flags are reset, so that they describe this load and not an earlier one.
  _lostState = false;
  _keepFile = false;
  auto content = foundation::readWholeFile(_file);
  std::optional<std::string> unreadable;
  if (!content) {
    unreadable = "cannot be read (" + content.error() + ")";
  } else if (!content->exists) {
    // A missing file counts as lost state but brings no warning, because a first run looks the
    // same.
    _lostState = true;
  } else {
    if (auto damage = parseState(content->bytes, state)) {
      unreadable = "is damaged (" + *damage + ")";
      // Drops the values read before the damage, so that a half-read state is not used.
      state = {};
    }
  }
  if (unreadable) {
    _lostState = true;
    std::string warning = "the updater's state file " + _file.string() + " " + *unreadable;
    // moveAside returns the reason it failed, so a value here means that the file is still in its
    // place.
    if (auto kept = moveAside()) {
      _keepFile = true;
      warning += "; it is kept as it is and nothing is saved over it (" + *kept + ")";
    } else {
      warning += "; it was moved aside and the updater starts afresh";
    }
    _warn(warning);
  }
  // A new id exists in memory only until the next save; without one, the next load makes another.
  if (state.installId.empty()) state.installId = makeInstallId();
  return state;
}

// Tries ".damaged", then ".damaged-1" up to ".damaged-9", and takes the first free name, so
// earlier copies are kept.
std::optional<std::string> StateStore::moveAside() const {
  std::error_code error;
  for (int copy = 0; copy < kDamagedCopies; ++copy) {
    std::filesystem::path aside = _file;
    aside += copy == 0 ? ".damaged" : ".damaged-" + std::to_string(copy);
    // symlink_status looks at the link itself, so a link whose target is gone still counts as a
    // taken name.
    if (std::filesystem::exists(std::filesystem::symlink_status(aside, error))) continue;
    std::filesystem::rename(_file, aside, error);
    if (!error) return std::nullopt;
    // A failed rename ends the search; the next name is tried only when this one is taken.
    return "cannot move it to " + aside.string() + ": " + error.message();
  }
  return std::to_string(kDamagedCopies) + " damaged copies are kept beside it already";
}

// Returns why nothing was saved, or nothing on success. The values are checked before the file is
// touched, so a refusal leaves the earlier file intact.
std::optional<std::string> StateStore::save(const UpdaterState& state) const {
  if (_keepFile) {
    return "the state file " + _file.string() +
           " could not be read or moved aside, and is not saved over";
  }
  for (const std::string* value :
       {&state.skippedVersion, &state.validatedFeedUrl, &state.installId}) {
    if (holdsLineBreak(*value)) return "a state value holds a line break: " + *value;
  }
  for (const FailedRelease& failed : state.failedReleases) {
    // A space in the fingerprint would move the point where parseState splits the line, and part
    // of it would be read as the version.
    if (holdsLineBreak(failed.version) || holdsLineBreak(failed.fingerprint) ||
        failed.fingerprint.find(' ') != std::string::npos) {
      return "a failed release cannot be saved: " + failed.version + " " + failed.fingerprint;
    }
  }
  std::string content = "# The application updater's own state; safe to delete.\n";
  content += kFormatLine;
  content += '\n';
  if (state.lastCheck) {
    // Fractions of a second are cut off, so the time read back can be slightly earlier than the
    // one held in memory.
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(state.lastCheck->time_since_epoch());
    content += "lastCheck=" + std::to_string(seconds.count()) + "\n";
  }
  if (state.unscopedSerial)
    content += "highestSerial=" + std::to_string(*state.unscopedSerial) + "\n";
  for (const auto& [signer, serial] : state.highestSerials) {
    content += std::string(kSerialPrefix) + toHex(signer) + "=" + std::to_string(serial) + "\n";
  }
  if (!state.skippedVersion.empty()) content += "skippedVersion=" + state.skippedVersion + "\n";
  // Written in list order, so that the oldest is again first after loading.
  for (const FailedRelease& failed : state.failedReleases) {
    // One remembered by an earlier version stays in its keys, which say how it was made.
    if (failed.addressed) {
      content +=
          "failedVersion=" + failed.version + "\nfailedFingerprint=" + failed.fingerprint + "\n";
    } else {
      content +=
          std::string(kFailedRelease) + "=" + failed.fingerprint + " " + failed.version + "\n";
    }
  }
  // Filtered here as well, so the lines stay whole whichever caller filled in the state.
  const CacheValidators validators = storableValidators(state.feedValidators);
  if (!validators.etag.empty()) content += "etag=" + validators.etag + "\n";
  if (!validators.lastModified.empty()) content += "lastModified=" + validators.lastModified + "\n";
  if (!state.validatedFeedUrl.empty()) content += "feedUrl=" + state.validatedFeedUrl + "\n";
  content += "installId=" + state.installId + "\n";
  // The text is complete before it is written, and a write failure is passed on as the reason.
  return detail::writePrivateFile(_file, content);
}

}  // namespace updater
