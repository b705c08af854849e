#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "foundation/clock.h"
#include "updater/http_client.h"
#include "updater/release_selection.h"

namespace updater {

// What the updater remembers between runs.
struct UpdaterState {
  std::optional<foundation::WallTime> lastCheck;
  std::string skippedVersion;
  // The last release whose install failed, left out of checks (release_selection.h).
  std::optional<FailedRelease> failedRelease;
  std::optional<std::uint64_t> highestSerial;
  // The validators of the cached copy of the feed at `validatedFeedUrl`.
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
  // Returns why the state could not be saved, if it could not.
  [[nodiscard]] std::optional<std::string> save(const UpdaterState& state) const;

  const std::filesystem::path& file() const { return _file; }

 private:
  std::filesystem::path _file;
  WarningSink _warn;
};

std::string makeInstallId();

}  // namespace updater
