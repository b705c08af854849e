// The text form of a delta's manifest: a first line naming the format, one line per fact, fields
// separated by single spaces, paths with spaces, control characters and '%' written as %XX, and a
// last line "end" after which the payloads follow.
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "system/parse_number.h"
#include "updater/encoding.h"
#include "updater/install/archive_delta.h"

namespace updater::install {
namespace {

// The reader accepts no other first line, so changing it makes existing deltas unreadable.
constexpr std::string_view kFirstLine = "counter-updater delta 1";
constexpr std::string_view kLastLine = "end";
// A manifest lists a tree's entries; no release's needs more.
constexpr std::size_t kLongestManifest = 16U << 20;

// A space separates fields and a newline ends a line, so neither may appear as itself in a path:
// "a b%" becomes "a%20b%25". The bytes of other UTF-8 characters are copied; the cast to unsigned
// keeps them from comparing below 0x20.
std::string escaped(std::string_view path) {
  constexpr std::string_view kDigits = "0123456789ABCDEF";
  std::string out;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7f || c == '%') {
      out += '%';
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> unescaped(std::string_view text) {
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '%') {
      out += text[at];
      continue;
    }
    // After a final '%' this is an empty substring, not one out of range, and the size test
    // refuses it.
    auto byte = fromHex(text.substr(at + 1, 2));
    if (!byte || byte->size() != 1) return std::nullopt;
    out += static_cast<char>((*byte)[0]);
    // Skips the two digits; the loop's own step skips the '%'.
    at += 2;
  }
  return out;
}

// Keeps the low 12 bits, so at most four digits come out, which is what fromOctal() accepts. 493
// gives 5, then 61 gives 5, then 7, hence "755"; 0 gives "0" because the loop runs once for an
// empty text.
std::string octal(std::uint32_t mode) {
  std::string text;
  for (mode &= 07777U; mode != 0 || text.empty(); mode /= 8) {
    text.insert(text.begin(), static_cast<char>('0' + mode % 8));
  }
  return text;
}

// Four digits at most keep the result within 07777. "755" goes 7, 7 * 8 + 5 = 61, 61 * 8 + 5 =
// 493.
std::optional<std::uint32_t> fromOctal(std::string_view text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  std::uint32_t mode = 0;
  for (const char c : text) {
    if (c < '0' || c > '7') return std::nullopt;
    mode = mode * 8 + static_cast<std::uint32_t>(c - '0');
  }
  return mode;
}

// These words must match the ones LineReader::file() compares with; `fresh` is written as "new".
std::string_view sourceName(DeltaSource source) {
  switch (source) {
    case DeltaSource::same:
      return "same";
    case DeltaSource::fresh:
      return "new";
    case DeltaSource::patch:
      return "patch";
  }
  return "";
}

// Gives at least one field, even for an empty line, so read() may look at the first without a
// test. Two spaces in a row give an empty field between them. The fields are views into `line` and
// last no longer than its text.
std::vector<std::string_view> fieldsOf(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t start = 0;;) {
    const std::size_t space = line.find(' ', start);
    // For the last field `space` is npos, and substr() cuts the huge length down to the rest of
    // the line.
    fields.push_back(line.substr(start, space - start));
    if (space == std::string_view::npos) return fields;
    start = space + 1;
  }
}

// Reads one line's facts into the manifest.
class LineReader {
 public:
  explicit LineReader(DeltaManifest& manifest) : _manifest(manifest) {}

  // Returns what is wrong with the line, or nullopt once its facts are in the manifest.
  std::optional<std::string> read(std::string_view line) {
    _fields = fieldsOf(line);
    const std::string_view kind = _fields[0];
    if (kind == "from" || kind == "to") {
      if (_fields.size() != 2) return "expected one version";
      auto version = Version::parse(_fields[1]);
      if (!version) return "'" + std::string(_fields[1]) + "' is not a version";
      (kind == "from" ? _manifest.from : _manifest.to) = *version;
      (kind == "from" ? _sawFrom : _sawTo) = true;
      return std::nullopt;
    }
    if (kind == "removed") {
      if (_fields.size() != 2) return "expected one path";
      auto path = path1();
      if (!path) return "a path that is not written as a path";
      _manifest.removed.push_back(*path);
      return std::nullopt;
    }
    if (kind == "folder") return entry(EntryKind::folder, 3);
    if (kind == "symlink") return entry(EntryKind::symbolicLink, 3);
    if (kind == "hardlink") return entry(EntryKind::hardLink, 3);
    if (kind == "file") return file();
    return "unknown line '" + std::string(kind) + "'";
  }

  // A Version is "0" by default, so a missing line would not show in the manifest itself; the two
  // flags tell.
  std::optional<std::string> finish() const {
    if (!_sawFrom || !_sawTo) return "the manifest names no from or to version";
    return std::nullopt;
  }

 private:
  // Callers must have checked the number of fields first, since this reads the second one.
  std::optional<std::string> path1() const { return unescaped(_fields[1]); }

  // `fields` includes the leading word, so the message names one fewer: 3 is reported as 2
  // expected.
  std::optional<std::string> entry(EntryKind kind, std::size_t fields) {
    if (_fields.size() != fields) return "expected " + std::to_string(fields - 1) + " fields";
    // Added before its fields are read, so a bad line leaves a half-filled entry behind. The
    // manifest is to be dropped after an error, as readDeltaManifest() does.
    DeltaEntry& added = _manifest.entries.emplace_back();
    added.entry.kind = kind;
    auto path = path1();
    if (!path) return "a path that is not written as a path";
    added.entry.path = *path;
    if (kind == EntryKind::folder) {
      auto mode = fromOctal(_fields[2]);
      if (!mode) return "a mode that is not octal";
      added.entry.permissions = *mode;
      return std::nullopt;
    }
    auto target = unescaped(_fields[2]);
    if (!target) return "a link target that is not written as a path";
    added.entry.linkTarget = *target;
    return std::nullopt;
  }

  // file PATH MODE SIZE DIGEST same OLD | new LENGTH | patch OLD OLDSIZE OLDDIGEST LENGTH
  std::optional<std::string> file() {
    // The fields up to the source word are read before the source is known; the exact number, 7 or
    // 10, is tested with each source below.
    if (_fields.size() < 6) return "too few fields";
    DeltaEntry& added = _manifest.entries.emplace_back();
    added.entry.kind = EntryKind::file;
    auto path = path1();
    auto mode = fromOctal(_fields[2]);
    auto size = detail::parseNumber<std::uint64_t>(_fields[3]);
    auto digest = fixedFromHex<64>(_fields[4]);
    if (!path || !mode || !size || !digest)
      return "a path, mode, size or digest that does not read";
    added.entry.path = *path;
    added.entry.permissions = *mode;
    added.entry.size = *size;
    added.digest = *digest;
    const std::string_view source = _fields[5];
    // The word and the number of fields must both fit, so "same" with an extra field falls through
    // to the error at the end.
    if (source == "same" && _fields.size() == 7) {
      added.source = DeltaSource::same;
      auto old = unescaped(_fields[6]);
      if (!old) return "an old path that is not written as a path";
      added.oldPath = *old;
      return std::nullopt;
    }
    if (source == "new" && _fields.size() == 7) {
      added.source = DeltaSource::fresh;
      auto length = detail::parseNumber<std::uint64_t>(_fields[6]);
      if (!length) return "a payload length that is not a number";
      added.payloadSize = *length;
      return std::nullopt;
    }
    if (source == "patch" && _fields.size() == 10) {
      added.source = DeltaSource::patch;
      auto old = unescaped(_fields[6]);
      auto oldSize = detail::parseNumber<std::uint64_t>(_fields[7]);
      auto oldDigest = fixedFromHex<64>(_fields[8]);
      auto length = detail::parseNumber<std::uint64_t>(_fields[9]);
      if (!old || !oldSize || !oldDigest || !length) return "an old file that does not read";
      added.oldPath = *old;
      added.oldSize = *oldSize;
      added.oldDigest = *oldDigest;
      added.payloadSize = *length;
      return std::nullopt;
    }
    return "a file whose source is not 'same OLD', 'new LENGTH' or 'patch OLD SIZE DIGEST LENGTH'";
  }

  DeltaManifest& _manifest;
  std::vector<std::string_view> _fields;
  bool _sawFrom = false;
  bool _sawTo = false;
};

}  // namespace

// Compares field by field, so a field added to DeltaEntry or ArchiveEntry has to be added here as
// well.
bool DeltaEntry::operator==(const DeltaEntry& other) const {
  return entry.path == other.entry.path && entry.kind == other.entry.kind &&
         entry.linkTarget == other.entry.linkTarget && entry.size == other.entry.size &&
         entry.permissions == other.entry.permissions && digest == other.digest &&
         source == other.source && oldPath == other.oldPath && oldSize == other.oldSize &&
         oldDigest == other.oldDigest && payloadSize == other.payloadSize;
}

// Writes the lines in the form LineReader takes, so the order of fields must change in both
// together. A folder "my app" with mode 0755 becomes "folder my%20app 755".
std::string formatDeltaManifest(const DeltaManifest& manifest) {
  std::string text = std::string(kFirstLine) + "\n";
  text += "from " + manifest.from.text() + "\n";
  text += "to " + manifest.to.text() + "\n";
  for (const DeltaEntry& item : manifest.entries) {
    const ArchiveEntry& entry = item.entry;
    switch (entry.kind) {
      case EntryKind::folder:
        text += "folder " + escaped(entry.path) + " " + octal(entry.permissions) + "\n";
        break;
      case EntryKind::symbolicLink:
      case EntryKind::hardLink:
        text += (entry.kind == EntryKind::symbolicLink ? "symlink " : "hardlink ") +
                escaped(entry.path) + " " + escaped(entry.linkTarget) + "\n";
        break;
      case EntryKind::file:
        text += "file " + escaped(entry.path) + " " + octal(entry.permissions) + " " +
                std::to_string(entry.size.value_or(0)) + " " + toHex(item.digest) + " " +
                std::string(sourceName(item.source));
        // The fields after the source depend on it: an old path for `same`, a payload length for
        // `fresh`, and for `patch` the old file's path, size and digest followed by the payload
        // length.
        if (item.source == DeltaSource::same) text += " " + escaped(item.oldPath);
        if (item.source == DeltaSource::patch) {
          text += " " + escaped(item.oldPath) + " " + std::to_string(item.oldSize) + " " +
                  toHex(item.oldDigest);
        }
        if (item.source != DeltaSource::same) text += " " + std::to_string(item.payloadSize);
        text += "\n";
        break;
      case EntryKind::other:
        break;
    }
  }
  for (const std::string& path : manifest.removed) text += "removed " + escaped(path) + "\n";
  return text + std::string(kLastLine) + "\n";
}

// Reads with pread(), so the descriptor's position does not move. `payloadStart` is set before the
// lines are checked and means something only when a manifest is returned.
Expected<DeltaManifest, std::string> readDeltaManifest(int fd, std::uint64_t& payloadStart) {
  // Read in blocks until the last line: the manifest is usually a small part of the file.
  constexpr std::size_t kBlock = 64U << 10;
  // The newline in front makes "end" count only as a whole line. No path can imitate it, since
  // escaped() writes a newline as %0A.
  const std::string endLine = "\n" + std::string(kLastLine) + "\n";
  std::string head;
  std::size_t end = std::string::npos;
  while (end == std::string::npos && head.size() < kLongestManifest) {
    const std::size_t had = head.size();
    head.resize(had + kBlock);
    const ssize_t read = ::pread(fd, head.data() + had, kBlock, static_cast<off_t>(had));
    if (read < 0 && errno == EINTR) {
      // Takes the unread block off again; its zero bytes would otherwise stay in the text.
      head.resize(had);
      continue;
    }
    if (read < 0) return std::string("cannot read the delta: ") + std::strerror(errno);
    head.resize(had + static_cast<std::size_t>(read));
    // Starts 5 bytes before the new block, the length of the end line, so that one split between
    // two reads is found: with 65536 bytes had, the search starts at 65531.
    end = head.find(endLine, had < endLine.size() ? 0 : had - endLine.size());
    if (read == 0) break;
  }
  // Tested before the end, so that some other file is reported as no delta rather than as a
  // manifest without an end.
  if (!head.starts_with(std::string(kFirstLine) + "\n")) return std::string("not a delta");
  // A short read can leave `head` just below the limit, and the next block can then hold an end
  // line that lies past it.
  if (end == std::string::npos || end >= kLongestManifest) {
    return "the delta's manifest has no end within " + std::to_string(kLongestManifest) + " bytes";
  }
  payloadStart = end + endLine.size();
  DeltaManifest manifest;
  LineReader reader(manifest);
  // Keeps the newline before "end", so every line left ends in one and the find() below succeeds.
  // With no facts at all nothing is left after the first line, and finish() refuses the manifest.
  std::string_view lines = std::string_view(head).substr(0, end + 1);
  lines.remove_prefix(kFirstLine.size() + 1);
  // Counts from 2 because the first line has been taken off, so messages give the line's place in
  // the file.
  for (std::size_t number = 2; !lines.empty(); ++number) {
    const std::size_t newline = lines.find('\n');
    if (auto wrong = reader.read(lines.substr(0, newline))) {
      return "the delta's manifest, line " + std::to_string(number) + ": " + *wrong;
    }
    lines.remove_prefix(newline + 1);
  }
  if (auto wrong = reader.finish()) return "the delta's manifest: " + *wrong;
  return manifest;
}

}  // namespace updater::install
