#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/clock.h"
#include "updater/feed.h"
#include "updater/platform.h"

namespace updater {

// A release whose install failed. It is not offered again while the feed's signed data for its
// download stays the same: offering it would only fail again.
struct FailedRelease {
  std::string version;
  std::string fingerprint;  // releaseFingerprint() of the offer that failed

  bool operator==(const FailedRelease&) const = default;
};

// What decides which release of a feed this install is offered.
struct SelectionContext {
  Platform platform;
  Version runningVersion;
  std::optional<Version> osVersion;
  std::vector<std::string> channels;  // besides the default channel
  std::optional<Version> skippedVersion;
  std::optional<FailedRelease> failedRelease;
  // Stable per install, so that a phased rollout puts it in the same group on every check.
  std::string installId;
  foundation::WallTime now;
};

struct UpdateOffer {
  Release release;
  Download download;  // the one for this platform
  // This copy is installed and updated by the system's package manager: the offer is told, and
  // nothing is downloaded or installed by the updater.
  bool managedByPackageManager = false;
};

// Stands for the signed data the feed gives for an offer's version and download (address,
// length, type, signature, installer arguments): a new build of the release changes it.
std::string releaseFingerprint(const UpdateOffer& offer);

// The number of groups a phased rollout is split into; group g gets the release g intervals
// after its publication.
inline constexpr int phasedRolloutGroups = 7;

// The newest release that applies: a download for this platform and architecture, a minimum OS
// version that is met, a channel this install follows, its rollout group's turn has come, not
// skipped, not the release that failed to install, and newer than the running version. Critical
// releases ignore skipping and phasing, not a failed install.
[[nodiscard]] std::optional<UpdateOffer> selectRelease(const Feed& feed,
                                                       const SelectionContext& context);

// This install's rollout group for a release, 0 .. phasedRolloutGroups - 1.
int rolloutGroup(std::string_view installId, const Version& version);

}  // namespace updater
