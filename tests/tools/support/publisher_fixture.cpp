/*
 * Gives the tool's tests their steps. tool() puts the tool's path before the arguments and goes
 * through runProgram(); makeKey() builds on it, while makeArchive() runs tar itself. Failures are
 * recorded with EXPECT, so a step still returns its path and the test goes on.
 */
#include "publisher_fixture.h"

#include <algorithm>

namespace tools::testing {

ProgramRun PublisherTest::tool(const std::vector<std::string>& arguments,
                               const ChildOptions& options) {
  std::vector<std::string> argv{PUBLISHER_TOOL};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return runProgram(argv, options);
}

std::filesystem::path PublisherTest::makeKey(const std::string& name) {
  auto key = folder / name;
  const ProgramRun run = tool({"generate-key", "--output", key.string()});
  EXPECT_EQ(0, run.exitCode) << describe(run);
  // Only the first line of the output is kept, and a later call replaces it.
  publicKeyHex = run.out.substr(0, run.out.find('\n'));
  return key;
}

std::filesystem::path PublisherTest::makeArchive(const std::filesystem::path& inside,
                                                 const std::string& name,
                                                 const std::string& content) {
  const auto staging = folder / ("staging-" + name);
  updater::testing::writeFile(staging / "bin" / "app", content);
  std::filesystem::create_directories(inside);
  auto archive = inside / name;
  // With -C tar starts in the staging folder, so the entries begin with bin/ and not with the
  // temporary path.
  const ProgramRun run =
      runProgram({"tar", "-czf", archive.string(), "-C", staging.string(), "bin"});
  EXPECT_EQ(0, run.exitCode) << describe(run);
  return archive;
}

std::vector<std::string> PublisherTest::fileNames(const std::filesystem::path& inside) const {
  std::vector<std::string> names;
  if (!std::filesystem::exists(inside)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(inside)) {
    names.push_back(entry.path().filename().string());
  }
  // A directory is listed in no fixed order; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::string describe(const ProgramRun& run) {
  return "exit " + std::to_string(run.exitCode) + "\nstdout:\n" + run.out + "stderr:\n" + run.err;
}

}  // namespace tools::testing
