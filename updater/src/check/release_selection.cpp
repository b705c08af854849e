#include "updater/release_selection.h"

#include <algorithm>

#include "updater/encoding.h"

namespace updater {
namespace {

const Download* downloadFor(const Release& release, const Platform& platform) {
  auto found = std::ranges::find_if(release.downloads, [&](const Download& download) {
    return download.os == platform.os && download.arch == platform.arch;
  });
  return found == release.downloads.end() ? nullptr : &*found;
}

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
  if (release.critical || release.phasedRolloutInterval.count() <= 0) return true;
  const int group = rolloutGroup(context.installId, release.version);
  // In whole seconds: a difference of two wall times in nanoseconds overflows for times more
  // than 292 years apart, and a publication time near the end of wall time plus the group's
  // delay would overflow too.
  using std::chrono::floor;
  using std::chrono::seconds;
  const seconds waited = floor<seconds>(context.now) - floor<seconds>(release.published);
  return waited >= group * release.phasedRolloutInterval;
}

bool skipped(const Release& release, const SelectionContext& context) {
  return !release.critical && context.skippedVersion && *context.skippedVersion == release.version;
}

bool failedBefore(const Release& release, const Download& download,
                  const SelectionContext& context) {
  return context.failedRelease && context.failedRelease->version == release.version.text() &&
         context.failedRelease->fingerprint == releaseFingerprint({release, download});
}

}  // namespace

std::string releaseFingerprint(const UpdateOffer& offer) {
  const Download& download = offer.download;
  // Fields separated by a byte that none of them can hold.
  std::string signedData = offer.release.version.text();
  for (const std::string& field :
       {download.os, download.arch, download.url, std::to_string(download.length), download.type,
        toBase64(download.signature)}) {
    signedData += '\0' + field;
  }
  for (const std::string& argument : download.installerArguments) signedData += '\0' + argument;
  const Digest digest = digestOf(signedData);
  return toHex(std::span(digest).first(16));
}

int rolloutGroup(std::string_view installId, const Version& version) {
  const Digest digest = digestOf(std::string(installId) + '\n' + version.canonicalText());
  std::uint64_t value = 0;
  for (int index = 0; index < 8; ++index)
    value = value << 8 | digest[static_cast<std::size_t>(index)];
  return static_cast<int>(value % phasedRolloutGroups);
}

std::optional<UpdateOffer> selectRelease(const Feed& feed, const SelectionContext& context) {
  const Release* best = nullptr;
  const Download* bestDownload = nullptr;
  for (const Release& release : feed.releases) {
    if (release.version <= context.runningVersion) continue;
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
  return UpdateOffer{*best, *bestDownload};
}

}  // namespace updater
