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

constexpr std::string_view formatLine = "format=1";
// "serial.<signing key in hex>=<highest serial accepted under it>"
constexpr std::string_view serialPrefix = "serial.";

// Returns why the content is damaged, if it is.
std::optional<std::string> parseState(std::string_view content, UpdaterState& state) {
  int number = 0;
  bool sawFormat = false;
  // Split by hand: a string stream would bring up the C++ locales in the program for these lines.
  for (std::string_view rest = content; !rest.empty();) {
    const auto lineEnd = rest.find('\n');
    const std::string_view line = rest.substr(0, lineEnd);
    rest = lineEnd == rest.npos ? std::string_view() : rest.substr(lineEnd + 1);
    ++number;
    if (line.empty() || line.front() == '#') continue;
    if (line == formatLine) {
      sawFormat = true;
      continue;
    }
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
      state.unscopedSerial = *serial;
    } else if (key.starts_with(serialPrefix)) {
      auto signer = fixedFromHex<32>(key.substr(serialPrefix.size()));
      auto serial = detail::parseNumber<std::uint64_t>(value);
      if (!signer || !serial) {
        return "line " + std::to_string(number) + ": not a key's serial";
      }
      state.highestSerials[*signer] = *serial;
    } else if (key == "skippedVersion") {
      state.skippedVersion = value;
    } else if (key == "failedVersion") {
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

CacheValidators storableValidators(CacheValidators validators) {
  auto drop = [](std::string& value) {
    const bool control = std::ranges::any_of(
        value, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7f'; });
    if (control) value.clear();
  };
  drop(validators.etag);
  drop(validators.lastModified);
  return validators;
}

std::string makeInstallId() {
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
      state = {};
    }
  }
  if (state.installId.empty()) state.installId = makeInstallId();
  return state;
}

std::optional<std::string> StateStore::save(const UpdaterState& state) const {
  for (const std::string* value :
       {&state.skippedVersion, &state.validatedFeedUrl, &state.installId}) {
    if (holdsLineBreak(*value)) return "a state value holds a line break: " + *value;
  }
  std::string content = "# The application updater's own state; safe to delete.\n";
  content += formatLine;
  content += '\n';
  if (state.lastCheck) {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(state.lastCheck->time_since_epoch());
    content += "lastCheck=" + std::to_string(seconds.count()) + "\n";
  }
  if (state.unscopedSerial)
    content += "highestSerial=" + std::to_string(*state.unscopedSerial) + "\n";
  for (const auto& [signer, serial] : state.highestSerials) {
    content += std::string(serialPrefix) + toHex(signer) + "=" + std::to_string(serial) + "\n";
  }
  if (!state.skippedVersion.empty()) content += "skippedVersion=" + state.skippedVersion + "\n";
  // Both are read line by line (from this file or the helper's result) and never hold a break.
  if (state.failedRelease) {
    content += "failedVersion=" + state.failedRelease->version + "\n";
    content += "failedFingerprint=" + state.failedRelease->fingerprint + "\n";
  }
  const CacheValidators validators = storableValidators(state.feedValidators);
  if (!validators.etag.empty()) content += "etag=" + validators.etag + "\n";
  if (!validators.lastModified.empty()) content += "lastModified=" + validators.lastModified + "\n";
  if (!state.validatedFeedUrl.empty()) content += "feedUrl=" + state.validatedFeedUrl + "\n";
  content += "installId=" + state.installId + "\n";
  return detail::writePrivateFile(_file, content);
}

}  // namespace updater
