/*
 * Reads tar and zip archives through libarchive and holds what they unpack to within a size limit.
 * Each entry takes a call of next() for its header and then readData() for its bytes, before
 * next() moves on. visitCheckedEntries() runs that loop and passes an entry to its visitor only
 * after the ArchiveTree has accepted it, while scanArchive() uses it for a full reading that
 * writes nothing.
 */
#include "updater/install/archive_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <utility>

#include "archive/utf8_names.h"

namespace updater::install {
namespace {

constexpr std::size_t kBlockSize = std::size_t{64} * 1024;

std::string errorOf(archive* handle) {
  const char* message = archive_error_string(handle);
  return message != nullptr ? message : "unknown error";
}

// Asks for a hard link first, because libarchive can report one with the file type of a regular
// file.
EntryKind kindOf(archive_entry* entry) {
  if (!entryText(entry, EntryText::hardLink).empty()) return EntryKind::hardLink;
  switch (archive_entry_filetype(entry)) {
    case AE_IFDIR:
      return EntryKind::folder;
    case AE_IFREG:
      return EntryKind::file;
    case AE_IFLNK:
      return EntryKind::symbolicLink;
    default:
      return EntryKind::other;
  }
}

}  // namespace

Expected<ArchiveReader, std::string> ArchiveReader::open(int fd, SizeLimit limit) {
  const Utf8Names utf8;
  archive* handle = archive_read_new();
  if (handle == nullptr) return std::string("cannot read archives: out of memory");
  // Owns the handle from here on, so the early returns below free it. The descriptor stays the
  // caller's and is not closed.
  ArchiveReader reader(handle, std::move(limit));
  archive_read_support_filter_gzip(handle);
  archive_read_support_filter_xz(handle);
  archive_read_support_filter_zstd(handle);
  archive_read_support_format_tar(handle);
  archive_read_support_format_gnutar(handle);
  archive_read_support_format_zip(handle);
  // unpackArchive() reads the same descriptor twice, and the second reading would otherwise begin
  // where the first one stopped. A descriptor that cannot seek, such as a pipe, is refused.
  if (::lseek(fd, 0, SEEK_SET) != 0) return std::string("cannot read the archive from its start");
  if (archive_read_open_fd(handle, fd, kBlockSize) != ARCHIVE_OK) {
    return "damaged or not an archive: " + errorOf(handle);
  }
  return reader;
}

// Empties the other reader's handle, so that only one destructor frees it.
ArchiveReader::ArchiveReader(ArchiveReader&& other) noexcept
    : _handle(std::exchange(other._handle, nullptr)),
      _limit(std::move(other._limit)),
      _declared(other._declared),
      _undeclaredRead(other._undeclaredRead),
      _entryDeclared(other._entryDeclared),
      _entries(other._entries) {}

ArchiveReader::~ArchiveReader() {
  if (_handle != nullptr) archive_read_free(_handle);
}

std::optional<std::string> ArchiveReader::overLimit() const {
  if (bytes() <= _limit.bytes) return std::nullopt;
  // unpackArchive() recognises the free-space limit by this ending, so nothing may follow the
  // source in the message.
  return "the archive unpacks to more than " + std::to_string(_limit.bytes) + " bytes, " +
         _limit.source;
}

// Has three outcomes: an entry, an empty optional at the archive's end, or an error.
Expected<std::optional<ArchiveEntry>, std::string> ArchiveReader::next() {
  const Utf8Names utf8;
  archive_entry* header = nullptr;
  const int status = archive_read_next_header(_handle, &header);
  if (status == ARCHIVE_EOF) return std::optional<ArchiveEntry>();
  // Anything but ARCHIVE_OK is refused, including headers that libarchive reads with a mere
  // warning.
  if (status != ARCHIVE_OK || header == nullptr) {
    return (_entries == 0 ? "damaged or not an archive: " : "damaged archive: ") + errorOf(_handle);
  }
  ++_entries;
  ArchiveEntry entry;
  entry.path = entryText(header, EntryText::path);
  entry.kind = kindOf(header);
  entry.permissions = static_cast<std::uint32_t>(archive_entry_perm(header));
  if (entry.kind == EntryKind::hardLink) {
    entry.linkTarget = entryText(header, EntryText::hardLink);
  } else if (entry.kind == EntryKind::symbolicLink) {
    entry.linkTarget = entryText(header, EntryText::symbolicLink);
  }
  // Without this, an entry that declares no size would be held to the size of the one before.
  _entryDeclared.reset();
  if (entry.kind == EntryKind::file && archive_entry_size_is_set(header) != 0 &&
      archive_entry_size(header) >= 0) {
    entry.size = static_cast<std::uint64_t>(archive_entry_size(header));
    _entryDeclared = entry.size;
    // Saturating: a header can declare any size.
    _declared = *entry.size > std::numeric_limits<std::uint64_t>::max() - _declared
                    ? std::numeric_limits<std::uint64_t>::max()
                    : _declared + *entry.size;
  }
  // Checked on the header alone, so an entry that declares too much is refused before any of its
  // data is read.
  if (auto refused = overLimit()) return "entry '" + entry.path + "': " + *refused;
  return std::optional<ArchiveEntry>(std::move(entry));
}

std::optional<std::string> ArchiveReader::readData(const DataSink& sink) {
  const Utf8Names utf8;
  std::uint64_t entryRead = 0;
  for (;;) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const int status = archive_read_data_block(_handle, &block, &size, &offset);
    if (status == ARCHIVE_EOF) return std::nullopt;
    if (status != ARCHIVE_OK) return "damaged archive: " + errorOf(_handle);
    if (offset < 0) return std::string("damaged archive: data at a negative offset");
    // Counts the bytes delivered, not the offsets. With 10 bytes declared and blocks of 8 and 4,
    // the total reaches 12 and the second block never gets to the sink.
    entryRead += size;
    if (_entryDeclared) {
      if (entryRead > *_entryDeclared) {
        return "the entry holds more data than the " + std::to_string(*_entryDeclared) +
               " bytes it declares";
      }
    } else {
      // Only undeclared data is added here; next() has already counted the declared sizes, which
      // would otherwise count twice.
      _undeclaredRead += size;
      if (auto refused = overLimit()) return refused;
    }
    // An empty block has nothing for the sink and does not mean the end, which only ARCHIVE_EOF
    // tells.
    if (size == 0) continue;
    if (auto failed = sink(static_cast<std::uint64_t>(offset),
                           std::string_view(static_cast<const char*>(block), size))) {
      return failed;
    }
  }
}

// The final check of the links comes after the last visit, so a visitor may already have acted on
// a link that is refused here. unpackArchive() therefore scans the whole archive before it writes.
std::optional<std::string> visitCheckedEntries(ArchiveReader& reader, ArchiveTree& tree,
                                               const CheckedEntryVisitor& visit) {
  TreePath parts;
  for (;;) {
    auto entry = reader.next();
    if (!entry) return entry.error();
    if (!*entry) break;
    const ArchiveEntry& found = **entry;
    if (auto refused = tree.add(found, parts)) return "entry '" + found.path + "': " + *refused;
    if (auto failed = visit(found, parts)) return "entry '" + found.path + "': " + *failed;
  }
  return tree.checkLinks();
}

Expected<ArchiveSummary, std::string> scanArchive(int fd, const SizeLimit& limit, NameRules rules) {
  auto reader = ArchiveReader::open(fd, limit);
  if (!reader) return reader.error();
  ArchiveTree tree(rules);
  ArchiveSummary summary;
  auto refused = visitCheckedEntries(*reader, tree, [&](const ArchiveEntry&, const TreePath&) {
    // Every accepted entry counts, the archive's "./" included.
    ++summary.entries;
    // Reading every byte makes the decompressor check the stream's length and checksum.
    return reader->readData(
        [](std::uint64_t, std::string_view) { return std::optional<std::string>(); });
  });
  if (refused) return *refused;
  summary.bytes = reader->bytes();
  summary.topLevel = tree.topLevel();
  return summary;
}

}  // namespace updater::install
