#pragma once

// Binary deltas between two releases' trees (docs/updater.md, "Deltas"): what a delta says, its
// file form, and rebuilding the new release's archive from a delta and the old tree. The install
// helper rebuilds and then unpacks the result with every check a full archive gets; the publisher
// makes deltas and checks them. Start with `rebuildArchive`.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/expected.h"
#include "updater/install/archive_entry.h"
#include "updater/install/archive_reader.h"
#include "updater/signature.h"
#include "updater/version.h"

namespace updater::install {

// Where a file of the new tree takes its bytes from.
enum class DeltaSource {
  same,   // the old tree's file at `oldPath`, unchanged
  fresh,  // the payload, compressed on its own
  patch,  // the payload, compressed with the old file at `oldPath` as its prefix
};

// One entry of the new tree, in the order of the new archive.
struct DeltaEntry {
  ArchiveEntry entry;  // path, kind, link target, permissions; a file's size is always set
  // For files only:
  Digest digest{};  // of the new content
  DeltaSource source = DeltaSource::fresh;
  std::string oldPath;            // same, patch
  std::uint64_t oldSize = 0;      // patch
  Digest oldDigest{};             // patch
  std::uint64_t payloadSize = 0;  // fresh, patch: its bytes in the delta, in entry order

  bool operator==(const DeltaEntry& other) const;
};

// What a delta holds besides its payloads: the versions it leads from and to, every entry of the
// new tree, and the old tree's paths the new one no longer has.
struct DeltaManifest {
  Version from;
  Version to;
  std::vector<DeltaEntry> entries;
  std::vector<std::string> removed;

  bool operator==(const DeltaManifest&) const = default;
};

// The delta's file starts with its manifest as text, the payloads following in entry order.
std::string formatDeltaManifest(const DeltaManifest& manifest);
// Reads the manifest from the start of the open file; `payloadStart` is then where the payloads
// begin. Says what is wrong with it and on which line.
[[nodiscard]] Expected<DeltaManifest, std::string> readDeltaManifest(int fd,
                                                                     std::uint64_t& payloadStart);

// A file's bytes, as a value apart from the text of an error.
struct FileContent {
  std::string bytes;
};

// Compresses `content` with zstd, using `prefix` (the old file, or nothing) as a prefix that the
// decoder is given too: zstd's patching from an earlier file.
[[nodiscard]] std::string compressAgainst(std::string_view prefix, std::string_view content);
// The reverse, refusing a frame that yields other than exactly `size` bytes.
[[nodiscard]] Expected<FileContent, std::string> decompressAgainst(std::string_view prefix,
                                                                   std::string_view frame,
                                                                   std::uint64_t size);

// The whole content of a file of the old tree, by its path in the tree (as a delta names it), or
// why it cannot be read; a file of another size than `size` is refused before it is read.
using OldFiles =
    std::function<Expected<FileContent, std::string>(const std::string& path, std::uint64_t size)>;
// Reads from an installed tree: the path is checked like an archive entry's, and every component
// is opened without following a link, so that no name leads out of the tree.
OldFiles oldFilesOfTree(const std::filesystem::path& tree);

// A whole archive in memory: every entry, in order, and the content of each file.
struct ArchiveContents {
  std::vector<ArchiveEntry> entries;
  std::map<std::string, std::string> files;  // by path as the archive names it
};
// Reads and checks the archive by the rules of archive_reader.h for the given system's names.
// Paths are written as the delta names them: components joined by '/', without "./".
[[nodiscard]] Expected<ArchiveContents, std::string> readArchiveContents(int fd, NameRules rules);
// Reads from such an archive.
OldFiles oldFilesOf(const ArchiveContents& contents);
// Says where two archives' trees differ (the first difference found), or nothing when they hold
// the same entries in the same order, with the same kinds, links, file permissions and bytes.
std::optional<std::string> treeDifference(const ArchiveContents& expected,
                                          const ArchiveContents& actual);

// What the rebuilt tree must be.
struct RebuildExpectations {
  Version from;  // the version whose tree is there
  Version to;    // the release being installed
  // The program the install starts, relative to the tree: a delta without it is refused. The
  // publisher's check, which knows no program, gives none.
  std::optional<std::string> program;
  SizeLimit limit;  // the files' bytes, in all
};

// Writes the new release's tree, rebuilt from the delta read from `deltaFd` and the old tree, to
// `outFd` as a tar archive, for unpackArchive or scanArchive to check and use like any release
// archive. Refuses, saying why and naming the entry: a delta for other versions, a manifest that
// does not read, a tree without the program, more bytes than the limit, an old file that is
// missing or not the one the delta was made from, a payload that does not decompress, and a
// result that is not the file the manifest describes.
[[nodiscard]] std::optional<std::string> rebuildArchive(int deltaFd, const OldFiles& oldFiles,
                                                        const RebuildExpectations& expected,
                                                        int outFd);

}  // namespace updater::install
