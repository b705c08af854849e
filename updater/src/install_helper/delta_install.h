#pragma once

// The install helper's side of deltas (archive_delta.h): rebuilding a release's archive from a
// delta and the installed tree, for the install itself and for the program's trial before it
// hands a delta over. Built where the system has what it needs (delta_install_linux.cpp); elsewhere
// every delta is refused and the program installs the whole archive (delta_install_none.cpp).

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/file_descriptor.h"
#include "updater/expected.h"
#include "updater/install/archive_reader.h"
#include "updater/version.h"

namespace updater::install {

// Whether this build applies deltas at all.
bool deltasSupported();

// What a delta is applied to and must lead to.
struct DeltaTarget {
  std::filesystem::path tree;     // the installed tree, of version `from`
  std::filesystem::path program;  // the program the install starts, inside the tree
  Version from;
  Version to;
  SizeLimit limit;
};

// Rebuilds the release's archive from the delta read from `deltaFd` into an unnamed file in
// `folder`, which only this process can reach, and hands out that file, read from its start.
[[nodiscard]] Expected<foundation::FileDescriptor, std::string> rebuildFromDelta(
    int deltaFd, const DeltaTarget& target, const std::filesystem::path& folder);

// `--check-delta FILE --installed TREE --relaunch PROGRAM --from VERSION --to VERSION
// [--installed-size BYTES]`: the program's trial of a downloaded delta, before it is handed over.
// Rebuilds the archive beside the delta and checks it as an install would, writing nothing that
// stays. Exit status 0 when it would install, 1 (with the reason on standard error) when not,
// 2 for a wrong command line.
int checkDeltaCommand(const std::vector<std::string>& arguments);

}  // namespace updater::install
