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

std::optional<std::string> unpackArchive(int archiveFd, const std::filesystem::path& folder,
                                         std::optional<std::uint64_t> declaredSize) {
  auto target = UnpackFolder::open(folder);
  if (!target) return target.error();
  auto spare = spareSpace(*target);
  if (!spare) return spare.error();
  SizeLimit limit = *spare;
  if (declaredSize && *declaredSize <= limit.bytes) {
    limit = {*declaredSize, "the size the feed declares for it"};
  }
  auto scanned = scanArchive(archiveFd, limit);
  if (!scanned) return scanned.error();
  const std::uint64_t onDisk = scanned->bytes + scanned->entries * kBytesPerEntry;
  if (onDisk > spare->bytes) {
    return "the archive takes " + std::to_string(onDisk) + " bytes on disk, " + spare->source;
  }

  // The same checks again while writing: the second reading is held to what the first found.
  auto reader = ArchiveReader::open(
      archiveFd, {scanned->bytes, "more than it held when it was read the first time"});
  if (!reader) return reader.error();
  ArchiveTree tree;
  auto refused =
      visitCheckedEntries(*reader, tree, [&](const ArchiveEntry& entry, const TreePath& parts) {
        if (parts.empty()) return std::optional<std::string>();  // the archive's "./"
        return target->create(*reader, entry, parts);
      });
  if (refused) return refused;
  return target->flushFolders();
}

}  // namespace updater::install
