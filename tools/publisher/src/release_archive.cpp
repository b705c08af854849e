/*
 * Judges a release archive in two independent ways, by its name and by its content. The name is
 * taken apart from the right: extension, architecture, system, and then the remainder is cut where
 * the version begins. The content check runs the updater's own scanner under the rules of the
 * target system and adds two demands, that the archive is not empty and not wrapped in a folder. A
 * refused name or archive ends in a thrown Failure whose text starts with the file.
 */
#include "release_archive.h"

#include <array>

#include "command_line.h"
#include "files.h"
#include "updater/install/archive_reader.h"

namespace publisher {
namespace {

struct Extension {
  std::string_view suffix;
  std::string_view mediaType;
};
constexpr std::array<Extension, 3> kExtensions{
    {{".tar.gz", "application/gzip"}, {".tgz", "application/gzip"}, {".zip", "application/zip"}}};
constexpr std::array<std::string_view, 2> kNownOs{"linux", "windows"};
constexpr std::array<std::string_view, 2> kNownArch{"x86_64", "arm64"};

// The result points into the constant table, so it stays valid for the whole run; null means no
// known suffix. A name that is nothing but a suffix, such as ".zip", does not count.
const Extension* extensionOf(std::string_view fileName) {
  for (const Extension& extension : kExtensions) {
    if (fileName.size() > extension.suffix.size() && fileName.ends_with(extension.suffix)) {
      return &extension;
    }
  }
  return nullptr;
}

// Splits the last "-"-separated word off `text`.
std::string_view takeLastWord(std::string_view& text) {
  const auto dash = text.rfind('-');
  // Without a dash the whole text is the word and `text` becomes empty, so a further call yields
  // an empty word, which matches no known system or architecture.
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
  // For counter-demo-1.2.0-linux-x86_64.tar.gz the rest is first cut to
  // counter-demo-1.2.0-linux-x86_64; the two calls then take x86_64 and linux, in that order, and
  // leave counter-demo-1.2.0.
  std::string_view rest = fileName.substr(0, fileName.size() - extension->suffix.size());
  const std::string_view arch = takeLastWord(rest);
  const std::string_view os = takeLastWord(rest);
  if (!oneOf(os, kNownOs) || !oneOf(arch, kNownArch)) {
    throw Failure(expected + " with os linux or windows and arch x86_64 or arm64");
  }
  // The version starts at the first word that starts with a digit; versions may hold dashes.
  std::size_t versionStart = std::string_view::npos;
  // Starting at 1 guarantees a product name of at least one character, and the bound keeps rest[i
  // + 1] in range. The first match wins, so a later word of the product name cannot start with a
  // digit: tool-2-1.0 is read as product tool with version text 2-1.0.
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
  // versionStart is just past the dash, so one less leaves the dash out of the product.
  return ArchiveName{std::string(rest.substr(0, versionStart - 1)), *version, std::string(os),
                     std::string(arch), std::string(extension->mediaType)};
}

std::uint64_t checkArchive(const std::filesystem::path& file, std::string_view os,
                           std::optional<std::uint64_t> declaredSize) {
  const std::string name = file.string();
  FileDescriptor fd(foundation::openForReading(file));
  if (!fd) throw Failure(describeErrno(file, "cannot open"));
  updater::install::SizeLimit limit;
  if (declaredSize) limit = {*declaredSize, "the size the feed declares for it"};
  auto summary = updater::install::scanArchive(fd.get(), limit, updater::install::nameRulesFor(os));
  if (!summary) throw Failure(name + ": " + summary.error());
  if (summary->entries == 0) throw Failure(name + ": archive is empty");
  // The installer takes the archive's top level as the installed tree, so a tree wrapped in one
  // folder would be installed one level too deep.
  const auto& top = summary->topLevel;
  // A lone top folder named bin is accepted, because a tree may consist of just that folder.
  if (top.size() == 1 && top.front().second && top.front().first != "bin") {
    throw Failure(name + ": the installed tree is wrapped in the folder '" + top.front().first +
                  "'; the archive's top level must be the tree itself (bin/, share/...)");
  }
  return summary->bytes;
}

}  // namespace publisher
