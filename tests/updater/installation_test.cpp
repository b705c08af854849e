// How the updater tells a copy the package manager updates from one it may update itself.
#include "updater/install/installation.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "temporary_folder.h"

namespace updater::install {
namespace {

namespace fs = std::filesystem;
using testing::TemporaryFolder;
using testing::writeFile;

// The marker's file name is this id followed by ".package-managed", so the paths written out in
// the rows below have to change together with it.
constexpr const char* kApplicationId = "org.example.counter";

// Each row's make function puts one arrangement of files into an otherwise identical tree, and
// managed is the answer expected for it.
TEST(InstallationTest, onlyThisApplicationsMarkerInItsTreeMakesACopyThePackageManagers) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& tree)> make;
    bool managed;
  };
  const std::vector<Case> cases = {
      {"the marker the .deb installs",
       [](const fs::path& tree) {
         writeFile(tree / "share/updater/org.example.counter.package-managed", "dpkg\n");
       },
       true},
      {"an unpacked release archive (no marker)", [](const fs::path&) {}, false},
      {"another application's marker",
       [](const fs::path& tree) {
         writeFile(tree / "share/updater/org.example.other.package-managed", "dpkg\n");
       },
       false},
      {"a folder where the marker would be",
       [](const fs::path& tree) {
         // The path matches the marker's exactly but is a directory, so a bare existence test
         // would give the wrong answer here.
         fs::create_directories(tree / "share/updater/org.example.counter.package-managed");
       },
       false},
  };
  // Every row gets its own temporary folder, so a marker written by one row cannot decide the
  // next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryFolder folder;
    const fs::path tree = folder / "usr";
    writeFile(tree / "bin/counter_demo", "");
    c.make(tree);
    EXPECT_EQ(c.managed, managedByPackageManager(tree, kApplicationId));
  }
}

}  // namespace
}  // namespace updater::install
