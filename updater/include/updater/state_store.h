#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "foundation/clock.h"
#include "updater/http_client.h"
#include "updater/release_selection.h"
#include "updater/signature.h"

namespace updater {

// What the updater remembers between runs.
struct UpdaterState {
  std::optional<foundation::WallTime> lastCheck;
  std::string skippedVersion;
  // The last release whose install failed, left out of checks (release_selection.h).
  std::optional<FailedRelease> failedRelease;
  // The highest feed serial accepted under each signing key. Kept per key so that a key that
  // leaks can raise only its own serial: feeds signed with the next key are accepted again.
  std::map<PublicKey, std::uint64_t> highestSerials;
  // The one serial of files written before serials were kept per key. The updater makes it the
  // serial of every key it trusts when it starts.
  std::optional<std::uint64_t> unscopedSerial;
  // The validators of the cached copy of the feed at `validatedFeedUrl`; only storable ones
  // (storableValidators) are saved.
  CacheValidators feedValidators;
  std::string validatedFeedUrl;
  std::string installId;

  bool operator==(const UpdaterState&) const = default;
};

using WarningSink = std::function<void(const std::string&)>;

// A small key=value file, replaced atomically (temporary file, fsync, rename) on every save.
class StateStore {
 public:
  StateStore(std::filesystem::path file, WarningSink warn);

  // A missing file gives the empty state; a damaged one is reported to the warning sink and
  // treated as missing. A state without an install id gets a fresh random one.
  UpdaterState load() const;
  // Returns why the state could not be saved, if it could not. Nothing that came from a server
  // can stop the serials and the check time from being saved.
  [[nodiscard]] std::optional<std::string> save(const UpdaterState& state) const;

  const std::filesystem::path& file() const { return _file; }

 private:
  std::filesystem::path _file;
  WarningSink _warn;
};

std::string makeInstallId();

// The validators without those that hold control characters: a validator goes back to the server
// in a request header as it came, so such a one is useless and could break the line it is on.
CacheValidators storableValidators(CacheValidators validators);

}  // namespace updater
