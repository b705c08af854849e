// Any archive bytes unpack into a fresh folder or are refused, and either way nothing lands
// outside that folder: the folder beside it stays as it was, no link inside resolves to a place
// outside, and no file inside shares its data with a file outside.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include "foundation/file_descriptor.h"
#include "fuzz_check.h"
#include "updater/install/archive_unpacker.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCanaryText = "beside the folder; never touched\n";

// Each input gets a sandbox holding the archive, a canary file and the destination folder.
class Sandbox {
 public:
  Sandbox() {
    std::string pattern = (fs::temp_directory_path() / "unpack-fuzz-XXXXXX").string();
    fuzz::require(::mkdtemp(pattern.data()) != nullptr, "cannot make a sandbox folder");
    _root = pattern;
    fs::create_directory(destination());
    std::ofstream(canary()) << kCanaryText;
  }
  ~Sandbox() {
    std::error_code ignored;
    fs::remove_all(_root, ignored);
  }
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  fs::path root() const { return _root; }
  fs::path destination() const { return _root / "out"; }
  fs::path canary() const { return _root / "canary"; }
  fs::path archive() const { return _root / "archive"; }

 private:
  fs::path _root;
};

bool isInside(const fs::path& path, const fs::path& folder) {
  const auto [folderEnd, pathAt] =
      std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return folderEnd == folder.end();
}

void checkNothingOutside(const Sandbox& sandbox) {
  const auto besideCount = std::distance(fs::directory_iterator(sandbox.root()), {});
  fuzz::require(besideCount == 3, "an entry was created beside the destination folder");
  std::ifstream canary(sandbox.canary());
  const std::string text(std::istreambuf_iterator<char>(canary), {});
  fuzz::require(text == kCanaryText, "the file beside the destination folder was changed");

  const fs::path destination = fs::canonical(sandbox.destination());
  // Every file's links are counted inside the folder; a file with more links than that shares
  // its data with a file elsewhere.
  std::map<std::pair<dev_t, ino_t>, std::pair<nlink_t, nlink_t>> linksOfFiles;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(destination, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    struct stat status {};
    fuzz::require(::lstat(it->path().c_str(), &status) == 0, "an entry cannot be examined");
    if (S_ISLNK(status.st_mode)) {
      std::error_code unresolved;  // loops and dangling links are harmless
      const fs::path target = fs::weakly_canonical(it->path(), unresolved);
      if (!unresolved) {
        fuzz::require(isInside(target, destination), "a link resolves outside the folder");
      }
    } else if (S_ISREG(status.st_mode)) {
      auto& [seen, total] = linksOfFiles[{status.st_dev, status.st_ino}];
      ++seen;
      total = status.st_nlink;
    }
  }
  fuzz::require(!error, "the unpacked folder cannot be listed");
  for (const auto& [file, links] : linksOfFiles) {
    fuzz::require(links.first == links.second, "a file is hard-linked to a file outside");
  }
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the fuzzing library calls it by this name
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A small cap on file sizes: a compressed bomb fails to write instead of filling the disk.
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit fileSize{1 << 20, 1 << 20};
  ::setrlimit(RLIMIT_FSIZE, &fileSize);
  return 0;
}

// NOLINTNEXTLINE(readability-identifier-naming): the fuzzing library calls it by this name
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Sandbox sandbox;
  std::ofstream(sandbox.archive(), std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // As the install helper does: from the open file.
  const foundation::FileDescriptor archive(::open(sandbox.archive().c_str(), O_RDONLY | O_CLOEXEC));
  (void)updater::install::unpackArchive(archive.get(), sandbox.destination(), std::nullopt);
  checkNothingOutside(sandbox);
  return 0;
}
