#include "updater/install/archive_unpacker.h"

#include <algorithm>

#include "archive/unpack_folder.h"
#include "updater/expected.h"
#include "updater/install/archive_reader.h"

namespace updater::install {
namespace {

// What a file or folder takes on disk beyond its bytes, at most: a block for its last part.
constexpr std::uint64_t kBytesPerEntry = 4096;

// What the folder's file system can spare while keeping its reserve, and why no more.
Expected<SizeLimit, std::string> spareSpace(const UnpackFolder& folder) {
  auto space = folder.space();
  if (!space) return space.error();
  const std::uint64_t reserve = freeSpaceReserve(space->size);
  return SizeLimit{space->available > reserve ? space->available - reserve : 0,
                   "more than the file system can spare (" + std::to_string(space->available) +
                       " bytes free, of which " + std::to_string(reserve) + " are kept free)"};
}

}  // namespace

std::uint64_t freeSpaceReserve(std::uint64_t fileSystemBytes) {
  return std::max<std::uint64_t>(fileSystemBytes / 20, 64ULL << 20);
}

std::optional<UnpackFailure> unpackArchive(int archiveFd, const std::filesystem::path& folder,
                                           std::optional<std::uint64_t> declaredSize) {
  auto ofThisComputer = [](std::string reason) {
    return UnpackFailure{std::move(reason), FailureCause::thisComputer};
  };
  auto target = UnpackFolder::open(folder);
  if (!target) return ofThisComputer(target.error());
  auto spare = spareSpace(*target);
  if (!spare) return ofThisComputer(spare.error());
  const bool declaredSizeBinds = declaredSize && *declaredSize <= spare->bytes;
  const SizeLimit limit =
      declaredSizeBinds ? SizeLimit{*declaredSize, "the size the feed declares for it"} : *spare;
  auto scanned = scanArchive(archiveFd, limit);
  if (!scanned) {
    // Past the free space is the only way the first reading fails for this computer's sake.
    const bool pastFreeSpace = !declaredSizeBinds && scanned.error().ends_with(spare->source);
    return UnpackFailure{scanned.error(),
                         pastFreeSpace ? FailureCause::thisComputer : FailureCause::release};
  }
  const std::uint64_t onDisk = scanned->bytes + scanned->entries * kBytesPerEntry;
  if (onDisk > spare->bytes) {
    return ofThisComputer("the archive takes " + std::to_string(onDisk) + " bytes on disk, " +
                          spare->source);
  }

  // The same checks again while writing: the second reading is held to what the first found, so
  // what fails now is the writing, on this computer.
  auto reader = ArchiveReader::open(
      archiveFd, {scanned->bytes, "more than it held when it was read the first time"});
  if (!reader) return ofThisComputer(reader.error());
  ArchiveTree tree;
  auto refused =
      visitCheckedEntries(*reader, tree, [&](const ArchiveEntry& entry, const TreePath& parts) {
        if (parts.empty()) return std::optional<std::string>();  // the archive's "./"
        return target->create(*reader, entry, parts);
      });
  if (refused) return ofThisComputer(*refused);
  if (auto failed = target->flushFolders()) return ofThisComputer(*failed);
  return std::nullopt;
}

}  // namespace updater::install
