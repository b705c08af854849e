#pragma once

// What the updater remembers between runs (last check, skipped version, serials), in a small file
// replaced atomically. The updater keeps its own; start with `StateStore(file, warn).load()`.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/clock.h"
#include "updater/http_client.h"
#include "updater/release_selection.h"
#include "updater/signature.h"

namespace updater {

// What the updater remembers between runs.
struct UpdaterState {
  std::optional<foundation::WallTime> lastCheck;
  std::string skippedVersion;
  // The releases whose install failed, oldest first, left out of checks (release_selection.h).
  std::vector<FailedRelease> failedReleases;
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

  // A missing file gives the empty state. One that cannot be read (damaged, or refused by the
  // system) is reported to the warning sink, moved aside beside itself as
  // `<name>.damaged[-N]` (never over an earlier one) and treated as missing; when it cannot be
  // moved, this store never saves over it. A state without an install id gets a fresh random one.
  UpdaterState load();
  // Returns why the state could not be saved, if it could not. Nothing that came from a server
  // can stop the serials and the check time from being saved.
  [[nodiscard]] std::optional<std::string> save(const UpdaterState& state) const;

  const std::filesystem::path& file() const { return _file; }
  // The last load found no file, or one it could not read: what it held (the serials) must be
  // found again elsewhere.
  bool lostState() const { return _lostState; }

 private:
  // Moves the file that could not be read aside; says why it could not.
  std::optional<std::string> moveAside() const;

  std::filesystem::path _file;
  WarningSink _warn;
  bool _lostState = false;
  // The file could be neither read nor moved aside: it is kept as it is.
  bool _keepFile = false;
};

std::string makeInstallId();

// The longest validator kept: a server's ETag or date longer than this is dropped, not refused.
inline constexpr std::size_t kLongestValidator = 8192;

// The validators without those that hold control characters or are longer than
// kLongestValidator: a validator goes back to the server in a request header as it came, so such
// a one is useless and could break the line it is on. Validators are optional: without one the
// next fetch is a whole one.
CacheValidators storableValidators(CacheValidators validators);

}  // namespace updater
