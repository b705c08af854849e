// The program in the trees the install crash sweep installs. Started as a user starts a program
// built on the updater, it tidies what an interrupted install left beside its tree, writes its
// tree's version to `ran` two folders above the tree, and reports its start when the install
// helper asks it to. Its arguments: the tree, and the install helper that would update it.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "updater/install/install_request.h"
#include "updater/install/installation.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  if (argc != 3) {
    std::fprintf(stderr, "usage: sweep_program <tree> <install helper>\n");
    return 2;
  }
  const fs::path tree = fs::weakly_canonical(argv[1]);
  updater::install::tidyAfterInterruptedInstall(
      {.tree = tree, .executable = tree / "bin/program", .helper = argv[2]});
  std::stringstream version;
  version << std::ifstream(tree / "VERSION").rdbuf();
  std::ofstream ran(tree.parent_path().parent_path() / "ran", std::ios::trunc);
  if (!(ran << version.str() << '\n') || !ran.flush()) return 1;
  if (const char* marker = std::getenv(updater::install::kHealthMarkerVariable)) {
    if (auto failed = updater::install::reportStart(marker)) {
      std::fprintf(stderr, "sweep_program: %s\n", failed->c_str());
      return 1;
    }
  }
  return 0;
}
