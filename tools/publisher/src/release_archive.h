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
// absolute or climbs out with "..", or when its entries are not all under one top folder.
void checkArchive(const std::filesystem::path& file);

}  // namespace publisher
