#pragma once

// Release archives as the feed generator finds them in a folder: what their names say and
// whether their content is sound.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "updater/version.h"

namespace publisher {

// <product>-<version>-<os>-<arch>.tar.gz (or .zip), e.g. counter-demo-1.2.0-linux-x86_64.tar.gz.
struct ArchiveName {
  std::string product;
  updater::Version version;
  std::string os;
  std::string arch;
  std::string mediaType;
};

bool looksLikeArchive(std::string_view fileName);
// Fails (naming the file) for an archive whose name does not follow the pattern.
ArchiveName parseArchiveName(std::string_view fileName);

// Reads the whole archive; fails, naming the file, when it is damaged, when an entry's path is
// absolute or climbs out with "..", or when it wraps the installed tree in one top folder (its
// top level must be the tree itself, docs/updater.md).
void checkArchive(const std::filesystem::path& file);

}  // namespace publisher
