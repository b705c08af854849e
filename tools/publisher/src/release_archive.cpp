#include "release_archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <memory>
#include <vector>

#include "command_line.h"

namespace publisher {
namespace {

struct Extension {
  std::string_view suffix;
  std::string_view mediaType;
};
constexpr std::array<Extension, 3> extensions{
    {{".tar.gz", "application/gzip"}, {".tgz", "application/gzip"}, {".zip", "application/zip"}}};
constexpr std::array<std::string_view, 2> knownOs{"linux", "windows"};
constexpr std::array<std::string_view, 2> knownArch{"x86_64", "arm64"};

const Extension* extensionOf(std::string_view fileName) {
  for (const Extension& extension : extensions) {
    if (fileName.size() > extension.suffix.size() && fileName.ends_with(extension.suffix)) {
      return &extension;
    }
  }
  return nullptr;
}

// Splits the last "-"-separated word off `text`.
std::string_view takeLastWord(std::string_view& text) {
  const auto dash = text.rfind('-');
  if (dash == std::string_view::npos) {
    const std::string_view word = text;
    text = {};
    return word;
  }
  const std::string_view word = text.substr(dash + 1);
  text = text.substr(0, dash);
  return word;
}

template <std::size_t N>
bool oneOf(std::string_view word, const std::array<std::string_view, N>& known) {
  for (std::string_view candidate : known) {
    if (word == candidate) return true;
  }
  return false;
}

struct ArchiveReader {
  ArchiveReader() : handle(archive_read_new()) {}
  ~ArchiveReader() { archive_read_free(handle); }
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;
  archive* handle;
};

std::string errorOf(archive* handle) {
  const char* message = archive_error_string(handle);
  return message ? message : "unknown error";
}

bool climbsOut(std::string_view path) {
  if (path.starts_with('/')) return true;
  std::size_t start = 0;
  while (start <= path.size()) {
    const auto end = std::min(path.find('/', start), path.size());
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// Keeps in `shared` the one top folder every entry so far lies in; empty once two differ or a file
// sits at the top level. "./" prefixes (tar -C tree .) are not a folder.
void noteTopFolder(std::string_view path, bool isFolder, std::optional<std::string>& shared) {
  while (path.starts_with("./")) path.remove_prefix(2);
  if (path.empty() || path == ".") return;
  const std::size_t slash = path.find('/');
  if (slash == std::string_view::npos && !isFolder) {
    shared = "";
    return;
  }
  const std::string_view top = path.substr(0, slash);
  if (!shared) {
    shared = std::string(top);
  } else if (*shared != top) {
    shared = "";
  }
}

}  // namespace

bool looksLikeArchive(std::string_view fileName) {
  return extensionOf(fileName) != nullptr;
}

ArchiveName parseArchiveName(std::string_view fileName) {
  const Extension* extension = extensionOf(fileName);
  const std::string expected = std::string(fileName) +
                               ": archive name is not <product>-<version>-<os>-<arch>" +
                               std::string(extension ? extension->suffix : ".tar.gz");
  if (extension == nullptr) throw Failure(expected);
  std::string_view rest = fileName.substr(0, fileName.size() - extension->suffix.size());
  const std::string_view arch = takeLastWord(rest);
  const std::string_view os = takeLastWord(rest);
  if (!oneOf(os, knownOs) || !oneOf(arch, knownArch)) {
    throw Failure(expected + " with os linux or windows and arch x86_64 or arm64");
  }
  // The version starts at the first word that starts with a digit; versions may hold dashes.
  std::size_t versionStart = std::string_view::npos;
  for (std::size_t i = 1; i + 1 < rest.size(); ++i) {
    if (rest[i] == '-' && rest[i + 1] >= '0' && rest[i + 1] <= '9') {
      versionStart = i + 1;
      break;
    }
  }
  if (versionStart == std::string_view::npos) throw Failure(expected + ": no version found");
  const auto version = updater::Version::parse(rest.substr(versionStart));
  if (!version) {
    throw Failure(std::string(fileName) + ": '" + std::string(rest.substr(versionStart)) +
                  "' is not a version");
  }
  return ArchiveName{std::string(rest.substr(0, versionStart - 1)), *version, std::string(os),
                     std::string(arch), std::string(extension->mediaType)};
}

void checkArchive(const std::filesystem::path& file) {
  const std::string name = file.string();
  ArchiveReader reader;
  archive_read_support_filter_gzip(reader.handle);
  archive_read_support_format_tar(reader.handle);
  archive_read_support_format_zip(reader.handle);
  if (archive_read_open_filename(reader.handle, file.c_str(), 1 << 16) != ARCHIVE_OK) {
    throw Failure(name + ": corrupt or not an archive: " + errorOf(reader.handle));
  }
  std::optional<std::string> topFolder;
  std::size_t entries = 0;
  std::vector<char> block(1 << 16);
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.handle, &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) {
      throw Failure(name + ": corrupt archive: " + errorOf(reader.handle));
    }
    const char* rawPath = archive_entry_pathname(entry);
    const std::string_view path = rawPath ? rawPath : "";
    if (path.empty() || climbsOut(path)) {
      throw Failure(name + ": entry '" + std::string(path) + "' leaves the archive's folder");
    }
    ++entries;
    noteTopFolder(path, archive_entry_filetype(entry) == AE_IFDIR, topFolder);
    // Reading every byte makes the decompressor check the stream's length and checksum.
    for (;;) {
      const la_ssize_t got = archive_read_data(reader.handle, block.data(), block.size());
      if (got == 0) break;
      if (got < 0) {
        throw Failure(name + ": corrupt archive at '" + std::string(path) +
                      "': " + errorOf(reader.handle));
      }
    }
  }
  if (entries == 0) throw Failure(name + ": archive is empty");
  // The installer takes the archive's top level as the installed tree, so a tree wrapped in one
  // folder would be installed one level too deep.
  if (topFolder && !topFolder->empty() && *topFolder != "bin") {
    throw Failure(name + ": the installed tree is wrapped in the folder '" + *topFolder +
                  "'; the archive's top level must be the tree itself (bin/, share/...)");
  }
}

}  // namespace publisher
