#pragma once

// Which release of a feed, if any, this install is offered: platform, system version, channels,
// phased rollout, skipped and failed releases. Start with `selectRelease(feed, context)`.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "foundation/clock.h"
#include "updater/feed.h"
#include "updater/platform.h"

namespace updater {

// A release whose install failed for a fault of its own (install_request.h, FailureCause). It is
// not offered again while what the feed signs about it stays the same: it would only fail again.
struct FailedRelease {
  std::string version;
  std::string fingerprint;  // releaseFingerprint() of the offer that failed
  // Remembered by an earlier version of the updater, whose fingerprint also covered the
  // download's address (addressedFingerprint()).
  bool addressed = false;

  bool operator==(const FailedRelease&) const = default;
};

// How many failed releases are remembered; the oldest is forgotten first.
inline constexpr std::size_t kRememberedFailures = 8;

// `failures` with `failed` added as the newest, at most kRememberedFailures in all.
[[nodiscard]] std::vector<FailedRelease> withFailure(std::vector<FailedRelease> failures,
                                                     FailedRelease failed);

// What decides which release of a feed this install is offered.
struct SelectionContext {
  Platform platform;
  Version runningVersion;
  std::optional<Version> osVersion;
  std::vector<std::string> channels;  // besides the default channel
  std::optional<Version> skippedVersion;
  std::vector<FailedRelease> failedReleases;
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
  // Set on the offer handed to the install when the file downloaded is this delta (feed.h) from
  // the running version rather than the whole release.
  std::optional<Delta> delta;
};

// The download's delta from `running`, if the feed lists one.
const Delta* deltaFrom(const Download& download, const Version& running);

// Stands for the signed data the feed gives for an offer's build: its version and its download's
// system, architecture, length, type, signature and installer arguments. A new build of the
// release changes it; a new address for the same file (a mirror, a token in the query) does not.
std::string releaseFingerprint(const UpdateOffer& offer);
// The fingerprint earlier versions remembered, which covered the download's address too.
std::string addressedFingerprint(const UpdateOffer& offer);

// The number of groups a phased rollout is split into; group g gets the release g intervals
// after its publication.
inline constexpr int kPhasedRolloutGroups = 7;

// The newest release that applies: a download for this platform and architecture, a minimum OS
// version that is met, a channel this install follows, its rollout group's turn has come, not
// skipped, none of the releases that failed to install, and newer than the running version.
// Critical releases ignore skipping and phasing, not a failed install.
[[nodiscard]] std::optional<UpdateOffer> selectRelease(const Feed& feed,
                                                       const SelectionContext& context);

// This install's rollout group for a release, 0 .. kPhasedRolloutGroups - 1.
int rolloutGroup(std::string_view installId, const Version& version);

}  // namespace updater
