/*
 * Rebuilds a release's archive from a delta and the installed tree, and offers the same work as a
 * dry run on the command line. rebuildFromDelta passes the delta and the tree's files to
 * rebuildArchive and returns the open descriptor, the only handle on the result. checkDeltaCommand
 * turns its options into a DeltaTarget, runs that rebuild, scans the archive and lets it go, so
 * nothing is installed. It returns 2 for unusable arguments, 1 when the delta, the rebuild or the
 * scan is refused, and 0 otherwise.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "install_helper/delta_install.h"
#include "system/parse_number.h"
#include "system/pinned_file.h"
#include "updater/install/archive_delta.h"

namespace updater::install {
namespace {

int refuse(const std::string& why, int status) {
  std::fprintf(stderr, "updater_install_helper: %s\n", why.c_str());
  return status;
}

}  // namespace

bool deltasSupported() {
  return true;
}

Expected<foundation::FileDescriptor, std::string> rebuildFromDelta(
    int deltaFd, const DeltaTarget& target, const std::filesystem::path& folder) {
  // Compared as text, without following links: /opt/app/bin/app in /opt/app gives bin/app, while
  // /opt/other/app gives ../other/app and is refused by its first part. An absolute path against a
  // relative one gives an empty result, refused too.
  const std::filesystem::path program = target.program.lexically_relative(target.tree);
  if (program.empty() || *program.begin() == "..") {
    return "the program " + target.program.string() + " is not inside " + target.tree.string();
  }
  // Unnamed: nobody else can open it, and it goes away with the descriptor, whatever happens.
  foundation::FileDescriptor rebuilt(
      ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, S_IRUSR | S_IWUSR));
  if (!rebuilt) {
    return "cannot make a file in " + folder.string() +
           " to rebuild the release in: " + std::strerror(errno);
  }
  const RebuildExpectations expected{.from = target.from,
                                     .to = target.to,
                                     .program = program.generic_string(),
                                     .limit = target.limit};
  if (auto refused = rebuildArchive(deltaFd, oldFilesOfTree(target.tree), expected, rebuilt.get()))
    return *refused;
  // Whoever gets the descriptor also gets its offset, so it goes back to the start wherever the
  // rebuild left it.
  if (::lseek(rebuilt.get(), 0, SEEK_SET) != 0) {
    return std::string("cannot read the rebuilt release: ") + std::strerror(errno);
  }
  return rebuilt;
}

int checkDeltaCommand(const std::vector<std::string>& arguments) {
  std::map<std::string, std::string> options;
  for (std::size_t at = 0; at + 1 < arguments.size(); at += 2) {
    options[arguments[at]] = arguments[at + 1];
  }
  // A repeated option overwrites its entry, leaving fewer entries than pairs: ten arguments with
  // --from twice make four entries, not five. An odd count means a name without a value.
  const bool complete = arguments.size() % 2 == 0 && options.size() == arguments.size() / 2 &&
                        options.contains("--check-delta") && options.contains("--installed") &&
                        options.contains("--relaunch") && options.contains("--from") &&
                        options.contains("--to");
  if (!complete) {
    return refuse(
        "--check-delta needs --installed, --relaunch, --from and --to, each once, and "
        "optionally --installed-size",
        2);
  }
  auto from = Version::parse(options["--from"]);
  auto to = Version::parse(options["--to"]);
  if (!from || !to) return refuse("--from and --to must be versions", 2);
  DeltaTarget target{.tree = options["--installed"],
                     .program = options["--relaunch"],
                     .from = *from,
                     .to = *to,
                     .limit = {}};
  if (options.contains("--installed-size")) {
    auto bytes = detail::parseNumber<std::uint64_t>(options["--installed-size"]);
    if (!bytes) return refuse("--installed-size must be a number of bytes", 2);
    target.limit = {*bytes, "the size the feed declares for the release"};
  }
  const std::filesystem::path file = options["--check-delta"];
  auto delta = detail::openPinnedFile(file);
  if (!delta) return refuse(delta.error(), 1);
  // The rebuilt file takes its space beside the delta. A bare file name has an empty parent, which
  // open() would reject, so "." stands in.
  auto rebuilt =
      rebuildFromDelta(delta->get(), target, file.has_parent_path() ? file.parent_path() : ".");
  if (!rebuilt) return refuse(rebuilt.error(), 1);
  // The entries' rules and the sizes, as the install will apply them.
  auto scanned = scanArchive(rebuilt->get(), target.limit);
  if (!scanned) return refuse("the rebuilt release is refused: " + scanned.error(), 1);
  return 0;
}

}  // namespace updater::install
