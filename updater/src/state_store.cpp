/*
 * Keeps the updater's state between runs as a text file of key=value lines. Loading always yields
 * a usable state: a missing file gives a fresh one silently, while an unreadable or damaged one
 * also calls the warning sink. Saving rejects line breaks in the values it checks, because the
 * parser treats each line as a separate entry, and then hands the whole text to writePrivateFile.
 */
#include "updater/state_store.h"

#include <charconv>
#include <sstream>

#include "detail/private_folder.h"
#include "foundation/files.h"
#include "updater/encoding.h"
#include "updater/signature.h"

namespace updater {
namespace {

constexpr std::string_view formatLine = "format=1";

// Succeeds only if the digits reach the end of the text: "12" gives 12, while "12x", " 12" and the
// empty text give nothing, as does a number too large for the type.
template <typename Number>
std::optional<Number> parseNumber(std::string_view text) {
  Number value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Returns why the content is damaged, if it is.
std::optional<std::string> parseState(std::string_view content, UpdaterState& state) {
  std::istringstream lines{std::string(content)};
  std::string line;
  int number = 0;
  // The format line may stand anywhere, but it must match exactly. With "format=2" the line falls
  // through as an unknown key, the flag stays false and the file counts as damaged; so does an
  // empty file.
  bool sawFormat = false;
  while (std::getline(lines, line)) {
    ++number;
    if (line.empty() || line.front() == '#') continue;
    if (line == formatLine) {
      sawFormat = true;
      continue;
    }
    // Only the first '=' separates, so a value may contain more of them: "etag=a=b" gives the key
    // "etag" and the value "a=b".
    const auto equals = line.find('=');
    if (equals == std::string::npos) return "line " + std::to_string(number) + " has no '='";
    const std::string_view key = std::string_view(line).substr(0, equals);
    const std::string_view value = std::string_view(line).substr(equals + 1);
    if (key == "lastCheck") {
      auto seconds = parseNumber<std::int64_t>(value);
      if (!seconds) return "line " + std::to_string(number) + ": lastCheck is not a number";
      state.lastCheck = foundation::WallTime(std::chrono::seconds(*seconds));
    } else if (key == "highestSerial") {
      auto serial = parseNumber<std::uint64_t>(value);
      if (!serial) return "line " + std::to_string(number) + ": highestSerial is not a number";
      state.highestSerial = *serial;
    } else if (key == "skippedVersion") {
      state.skippedVersion = value;
    } else if (key == "failedVersion") {
      // The version and the fingerprint arrive on separate lines in either order, so whichever
      // comes first creates the record and the other fills it in.
      if (!state.failedRelease) state.failedRelease.emplace();
      state.failedRelease->version = value;
    } else if (key == "failedFingerprint") {
      if (!state.failedRelease) state.failedRelease.emplace();
      state.failedRelease->fingerprint = value;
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
  return std::nullopt;
}

bool holdsLineBreak(std::string_view value) {
  return value.find_first_of("\r\n") != value.npos;
}

}  // namespace

std::string makeInstallId() {
  // The public half of a throwaway key pair serves as the source of randomness; its first 16 bytes
  // become 32 hex digits.
  const KeyPair randomBytes = generateKeyPair();
  return toHex(std::span(randomBytes.publicKey).first(16));
}

StateStore::StateStore(std::filesystem::path file, WarningSink warn)
    : _file(std::move(file)), _warn(std::move(warn)) {}

UpdaterState StateStore::load() const {
  UpdaterState state;
  auto content = foundation::readWholeFile(_file);
  if (!content) {
    _warn("cannot read the updater's state (" + content.error() + "); starting afresh");
  } else if (content->exists) {
    if (auto damage = parseState(content->bytes, state)) {
      _warn("the updater's state file " + _file.string() + " is damaged (" + *damage +
            "); starting afresh");
      // Parsing fills the state as it goes, so lines before the damaged one have already been
      // stored and must be dropped.
      state = {};
    }
  }
  // The new id exists only in the returned state. Until that state is saved, another load makes a
  // different id.
  if (state.installId.empty()) state.installId = makeInstallId();
  return state;
}

std::optional<std::string> StateStore::save(const UpdaterState& state) const {
  // A break inside a value would start a new line that the next load reads as an entry of its own,
  // or reports as damage.
  for (const std::string* value :
       {&state.skippedVersion, &state.feedValidators.etag, &state.feedValidators.lastModified,
        &state.validatedFeedUrl, &state.installId}) {
    if (holdsLineBreak(*value)) return "a state value holds a line break: " + *value;
  }
  std::string content = "# The application updater's own state; safe to delete.\n";
  content += formatLine;
  content += '\n';
  if (state.lastCheck) {
    // Fractions of a second are dropped, so a saved and reloaded time can differ slightly from the
    // one in memory.
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(state.lastCheck->time_since_epoch());
    content += "lastCheck=" + std::to_string(seconds.count()) + "\n";
  }
  // Tests whether a serial is present, not its value, so a serial of 0 is written too.
  if (state.highestSerial)
    content += "highestSerial=" + std::to_string(*state.highestSerial) + "\n";
  if (!state.skippedVersion.empty()) content += "skippedVersion=" + state.skippedVersion + "\n";
  // Both are read line by line (from this file or the helper's result) and never hold a break.
  if (state.failedRelease) {
    content += "failedVersion=" + state.failedRelease->version + "\n";
    content += "failedFingerprint=" + state.failedRelease->fingerprint + "\n";
  }
  if (!state.feedValidators.etag.empty()) content += "etag=" + state.feedValidators.etag + "\n";
  if (!state.feedValidators.lastModified.empty()) {
    content += "lastModified=" + state.feedValidators.lastModified + "\n";
  }
  if (!state.validatedFeedUrl.empty()) content += "feedUrl=" + state.validatedFeedUrl + "\n";
  content += "installId=" + state.installId + "\n";
  return detail::writePrivateFile(_file, content);
}

}  // namespace updater
