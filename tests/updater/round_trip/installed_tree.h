#pragma once

#include <filesystem>

namespace updater::testing {

// Lays out `tree` as the release archive layout describes: bin/<name> (a copy of `program`) with
// the install helper (`helper`) and the check helper of this build beside it.
void layOutInstalledTree(const std::filesystem::path& tree, const std::filesystem::path& program,
                         const std::filesystem::path& helper);

// Writes a release archive (.tar.gz whose top level is the installed tree) to `archive`, laying
// the tree out first in `staging`.
void makeReleaseArchive(const std::filesystem::path& archive, const std::filesystem::path& staging,
                        const std::filesystem::path& program, const std::filesystem::path& helper);

// The name the program has in every installed tree.
inline constexpr const char* kInstalledProgram = "round_trip_program";

}  // namespace updater::testing
