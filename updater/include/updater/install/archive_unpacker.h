#pragma once

// Unpacking a verified release archive into an empty folder, all of it or nothing. The install
// helper does this; start with `unpackArchive(...)`.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "updater/install/failure_cause.h"

namespace updater::install {

// Why an unpack failed, and whose fault that is: the archive's own (an entry the rules refuse,
// more than the feed declares, not an archive), as it would be on any computer, or this
// computer's (too little free space, a write or flush the system refused).
struct UnpackFailure {
  std::string reason;
  FailureCause cause;
};

// Unpacks a release archive (tar, compressed or not, or zip), read from the open file `archiveFd`,
// into `folder`, which must exist and be empty. Reads the archive whole first without writing:
// an archive with any entry the rules of archive_entry.h refuse, larger than `declaredSize` (the
// size signed data declares for it, when there is one) or than the folder's file system can spare
// while keeping a reserve free, writes nothing. Then unpacks it, checking every entry again before
// anything is written for it and stopping as soon as the data passes what was read the first
// time. Files are written without set-user-id bits and flushed to disk. Returns why it failed,
// naming the entry; the folder may then hold a part and is the caller's to remove.
[[nodiscard]] std::optional<UnpackFailure> unpackArchive(int archiveFd,
                                                         const std::filesystem::path& folder,
                                                         std::optional<std::uint64_t> declaredSize);

// What the file system must keep free beyond an install: 5 % of its size, and at least 64 MiB.
std::uint64_t freeSpaceReserve(std::uint64_t fileSystemBytes);

}  // namespace updater::install
