/*
 * Copies a program and its two helpers into one bin folder, and packs a tree laid out by the same
 * function, so installed and released trees cannot differ in layout.
 */
#include "installed_tree.h"

#include "child_process.h"

namespace updater::testing {

namespace fs = std::filesystem;

void layOutInstalledTree(const fs::path& tree, const fs::path& program, const fs::path& helper) {
  fs::create_directories(tree / "bin");
  // copy_file throws when the target exists, so each tree needs a fresh folder.
  fs::copy_file(program, tree / "bin" / kInstalledProgram);
  fs::copy_file(helper, tree / "bin" / "updater_install_helper");
  fs::copy_file(CHECK_HELPER, tree / "bin" / "updater_check_helper");
}

void makeReleaseArchive(const fs::path& archive, const fs::path& staging, const fs::path& program,
                        const fs::path& helper) {
  layOutInstalledTree(staging, program, helper);
  fs::create_directories(archive.parent_path());
  // tar without a shell: the paths may hold spaces.
  testsupport::runOrThrow({"tar", "-C", staging.string(), "-czf", archive.string(), "bin"});
}

}  // namespace updater::testing
