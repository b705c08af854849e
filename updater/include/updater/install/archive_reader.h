#pragma once

// Reading release archives: one reader for the installer and the publisher's check, and the scan
// that applies every rule of archive_entry.h and the size limits to a whole archive. Start with
// `scanArchive(fd)`.

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/expected.h"
#include "updater/install/archive_entry.h"

struct archive;

namespace updater::install {

// How much an archive may unpack to, and where that bound comes from (for the message).
struct SizeLimit {
  std::uint64_t bytes = std::numeric_limits<std::uint64_t>::max();
  std::string source;  // e.g. "the size the feed declares"
};

// Reads a tar (plain or compressed with gzip, xz or zstd) or zip archive entry by entry from an
// open file. Names are read as UTF-8 whatever the process's locale. Every error says what went
// wrong; nothing the archive library may leave out is taken to be there. The bytes of files
// count against the limit as declared in their headers and as read, whichever is more: an entry
// whose data runs past its declared size is refused, and so is the archive as soon as its total
// passes the limit.
class ArchiveReader {
 public:
  // Reads from the file's start; the descriptor stays the caller's and must outlive the reader.
  [[nodiscard]] static Expected<ArchiveReader, std::string> open(int fd, SizeLimit limit = {});
  ArchiveReader(ArchiveReader&& other) noexcept;
  ArchiveReader& operator=(ArchiveReader&&) = delete;
  ArchiveReader(const ArchiveReader&) = delete;
  ~ArchiveReader();

  // The next entry's header, or std::nullopt at the archive's end.
  [[nodiscard]] Expected<std::optional<ArchiveEntry>, std::string> next();

  // Hands the current entry's data to `sink` block by block, with each block's offset in the file
  // (archives may leave holes). The sink returns why it failed, which ends the reading.
  using DataSink =
      std::function<std::optional<std::string>(std::uint64_t offset, std::string_view bytes)>;
  [[nodiscard]] std::optional<std::string> readData(const DataSink& sink);

  // The bytes of files so far, as counted against the limit.
  std::uint64_t bytes() const { return _declared + _undeclaredRead; }

 private:
  ArchiveReader(archive* handle, SizeLimit limit) : _handle(handle), _limit(std::move(limit)) {}
  std::optional<std::string> overLimit() const;

  archive* _handle;
  SizeLimit _limit;
  std::uint64_t _declared = 0;        // the declared sizes of the files so far
  std::uint64_t _undeclaredRead = 0;  // bytes of files that declared no size
  std::optional<std::uint64_t> _entryDeclared;
  std::size_t _entries = 0;
};

// Reads the remaining entries one by one and checks each by the rules of `tree` (and, at the end,
// the links between them); hands each entry that passes, with its path's components, to `visit`,
// which reads or writes its data through `reader`. Returns why the archive is refused, naming the
// entry.
using CheckedEntryVisitor =
    std::function<std::optional<std::string>(const ArchiveEntry& entry, const TreePath& parts)>;
[[nodiscard]] std::optional<std::string> visitCheckedEntries(ArchiveReader& reader,
                                                             ArchiveTree& tree,
                                                             const CheckedEntryVisitor& visit);

// What a sound archive holds.
struct ArchiveSummary {
  std::uint64_t bytes = 0;  // of all its files, as they will take on disk (before blocks)
  std::size_t entries = 0;
  std::vector<std::pair<std::string, bool>> topLevel;  // names at the top, and if each is a folder
};

// Reads the whole archive, data included (so that damage is found), and checks every entry by the
// rules of ArchiveTree for the given system's names and the sizes by `limit`, writing nothing.
// Returns why it is refused, naming the entry.
[[nodiscard]] Expected<ArchiveSummary, std::string> scanArchive(int fd, const SizeLimit& limit = {},
                                                                NameRules rules = hostNameRules());

}  // namespace updater::install
