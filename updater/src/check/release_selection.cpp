/*
 * Picks the newest release in a feed that this installation may be offered, and recognises
 * releases that failed to install before. selectRelease passes each newer release through the
 * filters above it, which judge by the release and the SelectionContext alone. Failures are
 * remembered as fingerprints: withFailure maintains the list, and failedBefore recomputes the
 * fingerprint of a candidate to compare. The functions keep no state between calls, so equal
 * arguments give equal answers.
 */
#include "updater/release_selection.h"

#include <algorithm>

#include "updater/encoding.h"

namespace updater {
namespace {

// The first match wins. The pointer leads into the release's own list, so it is valid only while
// that list lives unchanged.
const Download* downloadFor(const Release& release, const Platform& platform) {
  auto found = std::ranges::find_if(release.downloads, [&](const Download& download) {
    return download.os == platform.os && download.arch == platform.arch;
  });
  return found == release.downloads.end() ? nullptr : &*found;
}

// A release without a channel is open to every installation.
bool followsChannel(const Release& release, const SelectionContext& context) {
  return release.channel.empty() ||
         std::ranges::find(context.channels, release.channel) != context.channels.end();
}

bool osIsRecentEnough(const Release& release, const SelectionContext& context) {
  if (!release.minimumOsVersion) return true;
  // Unknown system versions are not assumed to be recent enough.
  return context.osVersion && *context.osVersion >= *release.minimumOsVersion;
}

bool rolloutReached(const Release& release, const SelectionContext& context) {
  // A critical release, or one without an interval, goes to all groups at once.
  if (release.critical || release.phasedRolloutInterval.count() <= 0) return true;
  const int group = rolloutGroup(context.installId, release.version);
  // In whole seconds: a difference of two wall times in nanoseconds overflows for times more
  // than 292 years apart, and a publication time near the end of wall time plus the group's
  // delay would overflow too.
  using std::chrono::floor;
  using std::chrono::seconds;
  const seconds waited = floor<seconds>(context.now) - floor<seconds>(release.published);
  // With an interval of one day, group 0 is reached at publication and group 3 three days later. A
  // publication time still ahead makes the wait negative, so even group 0 is held back.
  return waited >= group * release.phasedRolloutInterval;
}

bool skipped(const Release& release, const SelectionContext& context) {
  return !release.critical && context.skippedVersion && *context.skippedVersion == release.version;
}

bool failedBefore(const Release& release, const Download& download,
                  const SelectionContext& context) {
  const UpdateOffer offer{release, download};
  // The fingerprint is compared along with the version, so a release published again under the
  // same version with a new signature or length is offered again.
  return std::ranges::any_of(context.failedReleases, [&](const FailedRelease& failed) {
    return failed.version == release.version.text() &&
           failed.fingerprint ==
               (failed.addressed ? addressedFingerprint(offer) : releaseFingerprint(offer));
  });
}

// A digest of the fields, each after a byte that none of them can hold.
std::string fingerprintOf(const std::string& version, const std::vector<std::string>& fields) {
  std::string signedData = version;
  // Without the separator, the fields "ab", "c" and "a", "bc" would give the same digest.
  for (const std::string& field : fields) signedData += '\0' + field;
  const Digest digest = digestOf(signedData);
  // 16 bytes give 32 hex digits.
  return toHex(std::span(digest).first(16));
}

// The order of the fields is part of the fingerprint. Changing it would make remembered failures
// stop matching, and those releases would be offered again.
std::vector<std::string> signedFields(const Download& download, bool withAddress) {
  std::vector<std::string> fields{download.os, download.arch};
  if (withAddress) fields.push_back(download.url);
  fields.insert(fields.end(),
                {std::to_string(download.length), download.type, toBase64(download.signature)});
  fields.insert(fields.end(), download.installerArguments.begin(),
                download.installerArguments.end());
  return fields;
}

}  // namespace

std::string releaseFingerprint(const UpdateOffer& offer) {
  return fingerprintOf(offer.release.version.text(), signedFields(offer.download, false));
}

std::string addressedFingerprint(const UpdateOffer& offer) {
  return fingerprintOf(offer.release.version.text(), signedFields(offer.download, true));
}

std::vector<FailedRelease> withFailure(std::vector<FailedRelease> failures, FailedRelease failed) {
  // Removing an equal entry first moves a repeated failure to the end instead of listing it twice;
  // the oldest entries, at the front, are dropped when the list is too long.
  std::erase(failures, failed);
  failures.push_back(std::move(failed));
  if (failures.size() > kRememberedFailures) {
    failures.erase(failures.begin(),
                   failures.end() - static_cast<std::ptrdiff_t>(kRememberedFailures));
  }
  return failures;
}

// The group follows from the install id and the version, so an installation keeps its group
// throughout one rollout but can land in another for the next version.
int rolloutGroup(std::string_view installId, const Version& version) {
  const Digest digest = digestOf(std::string(installId) + '\n' + version.canonicalText());
  std::uint64_t value = 0;
  // The first eight bytes are read with the highest first, whatever the machine's byte order:
  // bytes ending in 01 02 after zeros give 258.
  for (int index = 0; index < 8; ++index)
    value = value << 8 | digest[static_cast<std::size_t>(index)];
  return static_cast<int>(value % kPhasedRolloutGroups);
}

// A release becomes the best only after passing every filter. With 1.0 running and 1.1, 1.3 and
// 1.2 in the feed, where 1.3 is in a channel not followed, the result is 1.2.
std::optional<UpdateOffer> selectRelease(const Feed& feed, const SelectionContext& context) {
  const Release* best = nullptr;
  const Download* bestDownload = nullptr;
  for (const Release& release : feed.releases) {
    if (release.version <= context.runningVersion) continue;
    // Of two eligible releases with equal versions, the earlier in the feed stays.
    if (best != nullptr && release.version <= best->version) continue;
    const Download* download = downloadFor(release, context.platform);
    if (download == nullptr || !followsChannel(release, context) ||
        !osIsRecentEnough(release, context) || !rolloutReached(release, context) ||
        skipped(release, context) || failedBefore(release, *download, context)) {
      continue;
    }
    best = &release;
    bestDownload = download;
  }
  if (best == nullptr) return std::nullopt;
  // The offer is built from copies, so it does not depend on the feed's lifetime.
  return UpdateOffer{*best, *bestDownload};
}

// A delta fits exactly one starting version, so nothing but equality counts. The pointer leads
// into the download's list; null means that the whole release is needed.
const Delta* deltaFrom(const Download& download, const Version& running) {
  for (const Delta& delta : download.deltas) {
    if (delta.from == running) return &delta;
  }
  return nullptr;
}

}  // namespace updater
