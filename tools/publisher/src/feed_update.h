#pragma once

// Generating a feed, or adding to one, from a folder of release archives and release notes.

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/clock.h"
#include "updater/feed.h"
#include "updater/signature.h"

namespace publisher {

struct FeedSources {
  std::filesystem::path archivesFolder;
  // Each download's address is this prefix (an https:// folder address) and its file name.
  std::string urlPrefix;
  // Needed for a new feed; when the feed exists it must match (or be empty).
  std::string applicationId;
  std::string title;
  std::string link;
  // The feed's new expiry time.
  foundation::WallTime expires;
  // The publication time of new releases.
  foundation::WallTime now;
  // For each new Linux archive, deltas from this many of the newest earlier releases whose
  // archives are in the folder (release_delta.h), written beside them.
  int deltas = 0;
  // Earlier releases' archives to make deltas from besides those in the folder, which are read but
  // not added to the feed.
  std::vector<std::filesystem::path> earlierArchives;
};

struct FeedUpdate {
  updater::Feed feed;
  // "<version> <os>/<arch>" for each download added, and "... delta from <version>" for each
  // delta.
  std::vector<std::string> added;
};

// Keeps every release of `existing` and adds a release (or a download to an existing release)
// for every archive in the folder that the feed lacks; raises the serial and sets the expiry time.
// Fails, naming the file, for a damaged archive, a name that does not follow the pattern, a
// version that is in the folder or the feed twice with different files, or a serial that cannot
// be raised any more.
FeedUpdate updateFeed(const std::optional<updater::Feed>& existing, const FeedSources& sources,
                      const updater::SecretKey& key, std::ostream& progressOut);

}  // namespace publisher
