#include "installed_tree.h"

#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace updater::testing {

namespace fs = std::filesystem;

void layOutInstalledTree(const fs::path& tree, const fs::path& program, const fs::path& helper) {
  fs::create_directories(tree / "bin");
  fs::copy_file(program, tree / "bin" / kInstalledProgram);
  fs::copy_file(helper, tree / "bin" / "updater_install_helper");
}

void makeReleaseArchive(const fs::path& archive, const fs::path& staging, const fs::path& program,
                        const fs::path& helper) {
  layOutInstalledTree(staging, program, helper);
  fs::create_directories(archive.parent_path());
  // tar without a shell: the paths may hold spaces.
  std::vector<std::string> argv{"tar", "-C", staging.string(), "-czf", archive.string(), "bin"};
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  int status = 0;
  if (posix_spawnp(&pid, "tar", nullptr, nullptr, args.data(), environ) != 0 ||
      ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("tar could not make " + archive.string());
  }
}

}  // namespace updater::testing
