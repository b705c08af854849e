// Rebuilding a release's archive from a delta and the tree it was made from. The result is an
// ordinary tar that the caller unpacks or scans with every check a downloaded archive gets; here
// only what the delta itself promises is checked: its versions, the old files it starts from, and
// that every file it yields is the one its signed manifest describes.
#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "crypto/sodium_library.h"
#include "updater/install/archive_delta.h"

namespace updater::install {
namespace {

// No file of a delta is larger: its patch's window must span it (zstd_frames.cpp).
constexpr std::uint64_t kLargestFile = 1ULL << 30;

// Freeing also closes an archive that is still open, so a rebuild that returns early releases
// everything libarchive holds. The descriptor passed to archive_write_open_fd stays open and
// remains the caller's.
struct WriterRelease {
  void operator()(archive* handle) const { archive_write_free(handle); }
};
struct EntryRelease {
  void operator()(archive_entry* entry) const { archive_entry_free(entry); }
};

// A pax tar written to an open file, names in UTF-8.
class TarWriter {
 public:
  // A failed setup is kept in _failed and reported by the next add() or finish(), while a failed
  // allocation throws.
  explicit TarWriter(int fd) : _handle(archive_write_new()) {
    if (!_handle) throw std::bad_alloc();
    // The chain stops at the first failing call, so problem() reads that call's error text. The 1
    // turns off padding of the last block, which could otherwise be filled with zeros up to a full
    // block.
    if (archive_write_set_format_pax_restricted(_handle.get()) != ARCHIVE_OK ||
        archive_write_set_bytes_in_last_block(_handle.get(), 1) != ARCHIVE_OK ||
        archive_write_open_fd(_handle.get(), fd) != ARCHIVE_OK) {
      _failed = problem();
    }
  }

  // Appends one entry, header first and data after it, so the order of calls is the order of the
  // archive. For a file, content must be all of its bytes; for other kinds it must be empty. A
  // write error is returned but not kept, so the caller has to stop at the first one.
  std::optional<std::string> add(const ArchiveEntry& entry, std::string_view content) {
    if (_failed) return _failed;
    const std::unique_ptr<archive_entry, EntryRelease> header(archive_entry_new());
    archive_entry_set_pathname_utf8(header.get(), entry.path.c_str());
    switch (entry.kind) {
      case EntryKind::folder:
        archive_entry_set_filetype(header.get(), AE_IFDIR);
        archive_entry_set_perm(header.get(), entry.permissions);
        break;
      case EntryKind::symbolicLink:
        archive_entry_set_filetype(header.get(), AE_IFLNK);
        // A link's mode is fixed here and the manifest's value is left unused; treeDifference
        // likewise ignores the permissions of links.
        archive_entry_set_perm(header.get(), 0777);
        archive_entry_set_symlink_utf8(header.get(), entry.linkTarget.c_str());
        break;
      case EntryKind::hardLink:
        // A hard link is a regular file entry that names its target and carries no size or data of
        // its own.
        archive_entry_set_filetype(header.get(), AE_IFREG);
        archive_entry_set_hardlink_utf8(header.get(), entry.linkTarget.c_str());
        break;
      case EntryKind::file:
        archive_entry_set_filetype(header.get(), AE_IFREG);
        archive_entry_set_perm(header.get(), entry.permissions);
        // The tar header precedes the data and states its length, so the size must be set before
        // archive_write_header. It comes from the bytes in hand, which contentOf has already
        // matched to the manifest's size.
        archive_entry_set_size(header.get(), static_cast<la_int64_t>(content.size()));
        break;
      case EntryKind::other:
        return "entry '" + entry.path + "' is of no kind a tree holds";
    }
    // A mere warning from libarchive counts as failure too, because the header might then not say
    // exactly what the entry does.
    if (archive_write_header(_handle.get(), header.get()) != ARCHIVE_OK) return problem();
    // The call returns how many bytes it took, so a smaller count is an error just as a negative
    // one is.
    if (!content.empty() && archive_write_data(_handle.get(), content.data(), content.size()) !=
                                static_cast<la_ssize_t>(content.size())) {
      return problem();
    }
    return std::nullopt;
  }

  // Closing writes the end-of-archive marker and whatever is still buffered. It must be called
  // explicitly because the release in the destructor discards the result.
  std::optional<std::string> finish() {
    if (_failed) return _failed;
    if (archive_write_close(_handle.get()) != ARCHIVE_OK) return problem();
    return std::nullopt;
  }

 private:
  std::string problem() const {
    const char* text = archive_error_string(_handle.get());
    return std::string("cannot write the rebuilt archive: ") + (text ? text : "unknown error");
  }

  std::unique_ptr<archive, WriterRelease> _handle;
  std::optional<std::string> _failed;
};

// Reads exactly size bytes at an absolute offset and leaves the descriptor's own position alone.
// Short reads are continued: if 60 of 100 bytes arrive, the next call asks for 40 at offset + 60.
Expected<FileContent, std::string> readPayload(int fd, std::uint64_t offset, std::uint64_t size) {
  std::string bytes(size, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t read =
        ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(offset + got));
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) return std::string("cannot read the delta: ") + std::strerror(errno);
    // End of file before the payload is complete; without this test the loop would not end.
    if (read == 0) return std::string("the delta ends inside a payload");
    got += static_cast<std::size_t>(read);
  }
  return FileContent{std::move(bytes)};
}

// The checks that need the manifest only, made before anything is read or written.
std::optional<std::string> checkManifest(const DeltaManifest& manifest,
                                         const RebuildExpectations& expected,
                                         std::uint64_t payloadBytes) {
  if (manifest.from != expected.from || manifest.to != expected.to) {
    return "the delta leads from " + manifest.from.text() + " to " + manifest.to.text() +
           ", not from " + expected.from.text() + " to " + expected.to.text();
  }
  if (expected.program) {
    const std::string& path = *expected.program;
    if (std::find(manifest.removed.begin(), manifest.removed.end(), path) !=
        manifest.removed.end()) {
      return "the delta removes the program " + path;
    }
    const auto program =
        std::find_if(manifest.entries.begin(), manifest.entries.end(),
                     [&](const DeltaEntry& item) { return item.entry.path == path; });
    // The program must be a regular file with the owner's execute bit: mode 0755 passes, 0644 is
    // refused.
    if (program == manifest.entries.end() || program->entry.kind != EntryKind::file ||
        (program->entry.permissions & 0100) == 0) {
      return "the delta's tree has no program " + path;
    }
  }
  // Two separate sums: files counts the unpacked size of every file, payloads the bytes that the
  // delta itself has to carry.
  std::uint64_t files = 0;
  std::uint64_t payloads = 0;
  for (const DeltaEntry& item : manifest.entries) {
    if (item.entry.kind != EntryKind::file) continue;
    const std::uint64_t size = *item.entry.size;
    if (size > kLargestFile) return "entry '" + item.entry.path + "' is larger than a delta allows";
    files += size;
    // Compared after each addition, not once at the end. The test above has already held this
    // step's increase to 1 GiB.
    if (files > expected.limit.bytes) {
      return "the delta's files come to more than " + std::to_string(expected.limit.bytes) +
             " bytes, " + expected.limit.source;
    }
    if (item.source != DeltaSource::same) payloads += item.payloadSize;
  }
  // Payloads have no offsets of their own and are found by adding up sizes, so they must fill the
  // delta exactly. With the payloads starting at byte 500 of a 1500-byte delta, sizes 600 and 400
  // pass, while 600 and 300 are refused.
  if (payloads != payloadBytes) {
    return "the delta's payloads come to " + std::to_string(payloadBytes) +
           " bytes, its manifest declares " + std::to_string(payloads);
  }
  return std::nullopt;
}

// The bytes of one file of the new tree, checked against the manifest.
Expected<FileContent, std::string> contentOf(const DeltaEntry& item, int deltaFd,
                                             std::uint64_t& payloadAt, const OldFiles& oldFiles) {
  // A fresh file comes from its payload alone, a same file from the old file alone, and any other
  // source from a payload applied to the old file.
  const bool same = item.source == DeltaSource::same;
  std::string old;
  if (item.source != DeltaSource::fresh) {
    // An unchanged file has the new entry's size, so that size is asked for; a patched one is
    // looked up with the size it had before.
    auto read = oldFiles(item.oldPath, same ? *item.entry.size : item.oldSize);
    if (!read) return read.error();
    // A file that stays the same needs no digest of its own: the result's is checked below.
    if (!same && digestOf(read->bytes) != item.oldDigest) {
      return "the old " + item.oldPath + " is not the file the delta was made from";
    }
    old = std::move(read->bytes);
  }
  FileContent content;
  if (same) {
    content.bytes = std::move(old);
  } else {
    auto payload = readPayload(deltaFd, payloadAt, item.payloadSize);
    if (!payload) return payload.error();
    // The position is shared across calls, so files must be taken in manifest order, once each.
    // From 500, payloads of 600 and 400 bytes are read at 500 and 1100; an unchanged file leaves
    // the position where it is.
    payloadAt += item.payloadSize;
    // For a fresh file old is still empty, and decompressAgainst then references no prefix.
    auto made = decompressAgainst(old, payload->bytes, *item.entry.size);
    if (!made) return made.error();
    content = std::move(*made);
  }
  // Both routes end in this check, so no bytes reach the tar without matching the manifest. The
  // size is compared first, which spares the digest when it already differs.
  if (content.bytes.size() != *item.entry.size || digestOf(content.bytes) != item.digest) {
    return same ? "the old " + item.oldPath + " is not the file the delta was made from"
                : std::string("the rebuilt file is not the one the delta's manifest describes");
  }
  return content;
}

}  // namespace

// Returns nothing on success. After a failure outFd may already hold part of a tar, so its content
// is usable only when no error came back.
std::optional<std::string> rebuildArchive(int deltaFd, const OldFiles& oldFiles,
                                          const RebuildExpectations& expected, int outFd) {
  std::uint64_t payloadStart = 0;
  auto manifest = readDeltaManifest(deltaFd, payloadStart);
  if (!manifest) return manifest.error();
  struct stat status {};
  if (::fstat(deltaFd, &status) != 0) {
    return std::string("cannot read the delta: ") + std::strerror(errno);
  }
  const auto deltaSize = static_cast<std::uint64_t>(status.st_size);
  // Runs before the writer exists, so a refused manifest leaves outFd untouched. Everything after
  // the manifest counts as payload.
  if (auto refused = checkManifest(*manifest, expected, deltaSize - payloadStart)) return refused;

  // Loaded once for the digests of every file, not once per digest.
  const detail::SodiumLibrary sodium;
  TarWriter tar(outFd);
  std::uint64_t payloadAt = payloadStart;
  for (const DeltaEntry& item : manifest->entries) {
    FileContent content;
    // Folders and links have no payload and go to the writer with empty content.
    if (item.entry.kind == EntryKind::file) {
      auto made = contentOf(item, deltaFd, payloadAt, oldFiles);
      if (!made) return "entry '" + item.entry.path + "': " + made.error();
      content = std::move(*made);
    }
    if (auto failed = tar.add(item.entry, content.bytes)) return failed;
  }
  return tar.finish();
}

}  // namespace updater::install
