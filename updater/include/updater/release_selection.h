#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/clock.h"
#include "updater/feed.h"
#include "updater/platform.h"

namespace updater {

// What decides which release of a feed this install is offered.
struct SelectionContext {
  Platform platform;
  Version runningVersion;
  std::optional<Version> osVersion;
  std::vector<std::string> channels;  // besides the default channel
  std::optional<Version> skippedVersion;
  // Stable per install, so that a phased rollout puts it in the same group on every check.
  std::string installId;
  foundation::WallTime now;
};

struct UpdateOffer {
  Release release;
  Download download;  // the one for this platform
};

// The number of groups a phased rollout is split into; group g gets the release g intervals
// after its publication.
inline constexpr int phasedRolloutGroups = 7;

// The newest release that applies: a download for this platform and architecture, a minimum OS
// version that is met, a channel this install follows, its rollout group's turn has come, not
// skipped, and newer than the running version. Critical releases ignore skipping and phasing.
[[nodiscard]] std::optional<UpdateOffer> selectRelease(const Feed& feed,
                                                       const SelectionContext& context);

// This install's rollout group for a release, 0 .. phasedRolloutGroups - 1.
int rolloutGroup(std::string_view installId, const Version& version);

}  // namespace updater
