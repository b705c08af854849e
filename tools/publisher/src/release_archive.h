#pragma once

// Release archives as the feed generator finds them in a folder: what their names say and
// whether their content is sound.

#include <cstdint>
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

// Reads the whole archive and applies the very rules every client of the system `os` (a feed os
// name) applies before it installs (updater/install/archive_reader.h), with the size the feed
// declares for it when there is one;
// fails, naming the file and the entry, when a client would refuse it, when it is empty, or when
// it wraps the installed tree in one top folder (its top level must be the tree itself,
// docs/updater.md). Returns what its files take once installed, in bytes.
std::uint64_t checkArchive(const std::filesystem::path& file, std::string_view os,
                           std::optional<std::uint64_t> declaredSize = std::nullopt);

}  // namespace publisher
