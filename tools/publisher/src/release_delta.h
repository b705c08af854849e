#pragma once

// Deltas between release archives (updater/install/archive_delta.h): making one from an earlier
// release's archive to a new one, and checking one by rebuilding the new archive from it.

#include <filesystem>
#include <optional>
#include <string>

#include "updater/install/archive_entry.h"
#include "updater/version.h"

namespace publisher {

// Whether this build makes and checks deltas (only where the updater applies them).
bool deltasSupported();

// Both archives as the feed lists them: the file and the version it holds.
struct ReleaseArchive {
  std::filesystem::path file;
  updater::Version version;
};

// The bytes of the delta from `from` to `to`: every entry of the new tree, each file the same as
// an old one (at its path or elsewhere), a zstd patch of the old file at its path, or new content,
// whichever is smallest; and the old tree's paths the new one lacks. Both archives are read and
// checked by the clients' rules for `rules`; fails naming the file.
std::string makeDelta(const ReleaseArchive& from, const ReleaseArchive& to,
                      updater::install::NameRules rules);

// Rebuilds the new archive's tree from the delta and the old archive, as a client would from its
// installed tree, and compares it with the new archive's: why they differ, or nothing.
std::optional<std::string> checkDelta(const std::filesystem::path& delta,
                                      const ReleaseArchive& from, const ReleaseArchive& to,
                                      updater::install::NameRules rules);

}  // namespace publisher
