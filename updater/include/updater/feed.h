#pragma once

// The update feed as the updater understands it; docs/feed-format.md describes its XML form.
// Start with parseFeed (feed_parser.h) to read one and writeFeed (feed_writer.h) to write one.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/clock.h"
#include "updater/signature.h"
#include "updater/version.h"

namespace updater {

// The XML namespace of the release data; its last component is the format's version.
inline constexpr std::string_view kFeedNamespace = "urn:counter-updater:feed:1";

// A binary delta that rebuilds a download's tree from the tree of an earlier release
// (docs/updater.md, "Deltas"). Signed like the download itself; a client that runs `from` may
// fetch it instead of the whole archive.
struct Delta {
  Version from;
  std::string url;
  std::uint64_t length = 0;
  Signature signature{};

  bool operator==(const Delta&) const = default;
};

struct Download {
  std::string os;    // "linux", "windows", ...
  std::string arch;  // "x86_64", "arm64", ...
  std::string url;
  std::uint64_t length = 0;
  std::string type;  // media type of the file
  Signature signature{};
  // For an installer program (see releaseKindOf): its arguments, each one argv entry, in order.
  std::vector<std::string> installerArguments;
  // For an archive: what its files take once unpacked, in bytes. The installer refuses an archive
  // that unpacks to more, so a release cannot fill the disk beyond what its signed feed says.
  std::optional<std::uint64_t> installedSize;
  // For an archive: deltas from earlier releases, at most one per version.
  std::vector<Delta> deltas;

  bool operator==(const Download&) const = default;
};

struct Release {
  std::string title;
  Version version;
  std::string displayVersion;
  foundation::WallTime published;
  // Plain text given inline, or an HTTPS link to plain text; at most one of them is set.
  std::string releaseNotes;
  std::string releaseNotesUrl;
  std::optional<Version> minimumOsVersion;
  bool critical = false;
  // Empty for the default channel that every install follows.
  std::string channel;
  // Zero when the release goes to everybody at once; otherwise the time between the rollout's
  // groups (docs/updater.md).
  std::chrono::seconds phasedRolloutInterval{0};
  std::vector<Download> downloads;

  // Versions compare by their order (docs/updater.md), so "1.2" equals "1.2.0" here too.
  bool operator==(const Release&) const = default;
};

struct Feed {
  std::string title;
  std::string link;
  std::string applicationId;
  // Raised by the publisher with every new feed, so that an older feed cannot be replayed.
  std::uint64_t serial = 0;
  std::optional<foundation::WallTime> expires;
  std::vector<Release> releases;

  bool operator==(const Feed&) const = default;
};

}  // namespace updater
