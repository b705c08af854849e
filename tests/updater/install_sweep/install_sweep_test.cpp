// The install's crash consistency, call by call: a real install (the release archive, the real
// install helper, a program that starts from the tree) is run once under strace to list every
// system call that changes the disk around the tree, then once more for each of them, stopped by
// SIGKILL exactly at that call, and again with that call failing with EIO and with ENOSPC. After
// each run the installed folder must hold exactly the old or exactly the new tree and start it,
// nothing but the lock file may be left beside it once the program has started, and the next
// install must still put the new version in place.
//
// INSTALL_SWEEP=all tries every point in every way (scripts/install-crash-sweep.sh); otherwise
// every point is tried in one of the three ways, in turn, which keeps the run short enough for
// every build.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>

#include "child_process.h"
#include "temporary_folder.h"
#include "updater/install/archive_unpacker.h"
#include "updater/install/install_request.h"
#include "updater/signature.h"

namespace updater::install {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TemporaryFolder;
using testing::writeFile;

// System calls that change what is on disk. Opening is one only when it writes or creates, and a
// call is one only when it touches the sweep's own folder.
const std::set<std::string> kChangingCalls = {
    "open",      "openat",   "creat",     "write",     "pwrite64",       "writev", "pwritev",
    "rename",    "renameat", "renameat2", "unlink",    "unlinkat",       "rmdir",  "mkdir",
    "mkdirat",   "symlink",  "symlinkat", "link",      "linkat",         "fsync",  "fdatasync",
    "ftruncate", "truncate", "fchmod",    "fchmodat",  "chmod",          "fchown", "fchownat",
    "chown",     "lchown",   "fallocate", "utimensat", "copy_file_range"};

std::string callList() {
  std::string list;
  for (const std::string& call : kChangingCalls) list += (list.empty() ? "" : ",") + call;
  return list;
}

// One call to stop or fail: its name and its number among the calls of that name a process
// makes, which is how strace counts them for injection.
struct Point {
  std::string call;
  int number = 0;
  bool operator<(const Point& other) const {
    return std::tie(call, number) < std::tie(other.call, other.number);
  }
};

enum class Fault { kill, eio, enospc };

std::string injection(const Point& point, Fault fault) {
  const std::string how = fault == Fault::kill  ? "signal=KILL"
                          : fault == Fault::eio ? "error=EIO"
                                                : "error=ENOSPC";
  return point.call + ":" + how + ":when=" + std::to_string(point.number);
}

const char* nameOf(Fault fault) {
  return fault == Fault::kill ? "SIGKILL" : fault == Fault::eio ? "EIO" : "ENOSPC";
}

// What a tree holds, one line per entry: its path, kind, permission bits and content or target.
std::string describeTree(const fs::path& tree) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(tree, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::path relative = it->path().lexically_relative(tree);
    const auto status = fs::symlink_status(it->path());
    std::string line = std::to_string(static_cast<int>(status.permissions()));
    if (fs::is_symlink(status)) {
      line += " link " + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(status)) {
      line += " folder";
    } else {
      line += " file " + readFile(it->path());
    }
    entries[relative.string()] = line;
  }
  if (error) return "cannot list: " + error.message();
  std::string described;
  for (const auto& [path, line] : entries) described.append(path).append(": ").append(line) += '\n';
  return described;
}

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::ranges::sort(names);
  return names;
}

class InstallCrashSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    v1 = makeRelease("1.0");
    v2 = makeRelease("2.0");
    for (const auto& [archive, tree] :
         {std::pair{v1, folder / "v1"}, std::pair{v2, folder / "v2"}}) {
      fs::create_directories(tree);
      const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
      const auto failed = unpackArchive(fd, tree, std::nullopt);
      ::close(fd);
      ASSERT_FALSE(failed) << failed->reason;
    }
    oldTree = describeTree(folder / "v1");
    newTree = describeTree(folder / "v2");
  }

  // A release archive whose program is the sweep program, started through a script in bin/.
  fs::path makeRelease(const std::string& version) {
    fs::path archive = folder / ("release-" + version + ".tar.gz");
    const std::string script =
        "#!/bin/sh\nexec '" SWEEP_PROGRAM "' \"${0%/*}/..\" '" INSTALL_HELPER "'\n";
    const fs::path maker = folder / "make-release.py";
    writeFile(maker,
              "import io, sys, tarfile\n"
              "def add(t, name, data=b'', mode=0o644, kind=tarfile.REGTYPE, link=''):\n"
              "    info = tarfile.TarInfo(name)\n"
              "    info.type, info.mode, info.linkname = kind, mode, link\n"
              "    info.size = len(data)\n"
              "    t.addfile(info, io.BytesIO(data))\n"
              "with tarfile.open(sys.argv[1], 'w:gz') as t:\n"
              "    add(t, 'bin', kind=tarfile.DIRTYPE, mode=0o755)\n"
              "    add(t, 'bin/program', mode=0o755, data=sys.argv[3].encode())\n"
              "    add(t, 'lib', kind=tarfile.DIRTYPE, mode=0o755)\n"
              "    add(t, 'lib/data-' + sys.argv[2], data=sys.argv[2].encode() * 40000)\n"
              "    add(t, 'lib/current', kind=tarfile.SYMTYPE, link='data-' + sys.argv[2])\n"
              "    add(t, 'VERSION', data=sys.argv[2].encode())\n");
    testsupport::runOrThrow({"python3", maker.string(), archive.string(), version, script});
    return archive;
  }

  // A fresh install of 1.0 in <case>/install/app, and the helper's arguments to update it to 2.0.
  std::vector<std::string> freshCase(const fs::path& place) {
    fs::remove_all(place);
    fs::create_directories(place / "install");
    fs::create_directories(place / "cache");
    testsupport::runOrThrow(
        {"cp", "-a", (folder / "v1").string(), (place / "install/app").string()});
    InstallRequest r;
    r.file = v2;
    const std::string bytes = readFile(v2);
    r.download.length = bytes.size();
    r.download.type = "application/gzip";
    r.download.signature = signBytes(SignedContent::download, bytes, keys.secretKey);
    r.trustedKeys = {keys.publicKey};
    r.installedTree = place / "install/app";
    r.relaunch = place / "install/app/bin/program";
    r.resultFile = place / "cache/last-install";
    r.healthTimeout = std::chrono::seconds(30);
    return toArguments(r);
  }

  std::vector<std::string> helperCommand(std::vector<std::string> prefix,
                                         const std::vector<std::string>& arguments) {
    prefix.emplace_back(INSTALL_HELPER);
    prefix.insert(prefix.end(), arguments.begin(), arguments.end());
    return prefix;
  }

  // Every call that changes the disk under `place` in a whole install, by its number per process.
  std::set<Point> listPoints(const fs::path& place) {
    const auto arguments = freshCase(place);
    const fs::path traces = folder / "trace";
    fs::remove_all(traces);
    fs::create_directories(traces);
    const auto run = testsupport::runProgram(
        helperCommand({"strace", "-f", "-ff", "-y", "-qq", "-o", (traces / "t").string(), "-e",
                       "trace=" + callList()},
                      arguments));
    EXPECT_EQ(0, run.exitCode) << run.err;
    EXPECT_EQ("2.0", readFile(place / "install/app/VERSION")) << "the traced install worked";
    const std::regex call(R"(^([a-z0-9_]+)\((.*))");
    std::set<Point> points;
    for (const auto& file : fs::directory_iterator(traces)) {
      std::istringstream lines(readFile(file.path()));
      std::map<std::string, int> counts;
      for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, call)) continue;
        const std::string name = match[1];
        const int number = ++counts[name];
        const std::string rest = match[2];
        const bool opens = name == "open" || name == "openat";
        const bool writes = rest.find("O_WRONLY") != std::string::npos ||
                            rest.find("O_RDWR") != std::string::npos ||
                            rest.find("O_CREAT") != std::string::npos;
        if ((!opens || writes) && rest.find(place.string()) != std::string::npos) {
          points.insert({name, number});
        }
      }
    }
    return points;
  }

  // Runs the helper with one fault and checks what it leaves; says what is wrong, if anything.
  std::string tryPoint(const Point& point, Fault fault) {
    const fs::path place = folder / "case";
    const auto arguments = freshCase(place);
    (void)testsupport::runProgram(
        helperCommand({"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + point.call, "-e",
                       "inject=" + injection(point, fault)},
                      arguments));
    const fs::path tree = place / "install/app";
    const std::string installed = describeTree(tree);
    if (installed != oldTree && installed != newTree) {
      return "the installed folder holds neither tree whole:\n" + installed;
    }
    // Started as a user would start it: the version of the tree in place, whole.
    fs::remove(place / "ran");
    const auto started = testsupport::runProgram({(tree / "bin/program").string()});
    if (started.exitCode != 0) return "the installed program does not start: " + started.err;
    const std::string version = readFile(tree / "VERSION");
    if (readFile(place / "ran") != version + "\n") return "another version ran";
    const auto beside = namesIn(place / "install");
    const std::vector<std::string> onlyTheTree{"app"};
    const std::vector<std::string> theTreeAndItsLock{"app", "app.update-lock"};
    if (beside != onlyTheTree && beside != theTreeAndItsLock) {
      std::string names;
      for (const auto& name : beside) names += " " + name;
      return "left beside the tree after the program started:" + names;
    }
    // The next check's install.
    fs::remove(place / "cache/last-install");
    const auto next = testsupport::runProgram(helperCommand({}, arguments));
    if (next.exitCode != 0) return "the next install failed: " + next.err;
    if (describeTree(tree) != newTree) return "the next install did not put 2.0 in place";
    if (namesIn(place / "install") != theTreeAndItsLock) return "the next install left files";
    return "";
  }

  TemporaryFolder folder;
  KeyPair keys = generateKeyPair();
  fs::path v1;
  fs::path v2;
  std::string oldTree;
  std::string newTree;
};

TEST_F(InstallCrashSweep, everyCallThatChangesTheDiskLeavesATreeThatStartsAndCanBeUpdated) {
  const std::set<Point> points = listPoints(folder / "listing");
  ASSERT_GT(points.size(), 20U) << "too few calls listed to be a whole install";
  const char* sweep = std::getenv("INSTALL_SWEEP");
  const bool everything = sweep != nullptr && std::string(sweep) == "all";
  int tried = 0;
  int index = 0;
  for (const Point& point : points) {
    for (const Fault fault : {Fault::kill, Fault::eio, Fault::enospc}) {
      const int position = index++;
      // The sample: every point, in one of the three ways in turn.
      if (!everything && position % 9 != 0 && position % 9 != 4 && position % 9 != 8) continue;
      ++tried;
      const std::string wrong = tryPoint(point, fault);
      EXPECT_EQ("", wrong) << point.call << " #" << point.number << " stopped by " << nameOf(fault);
    }
  }
  std::printf("install crash sweep: %zu calls listed, %d runs tried%s\n", points.size(), tried,
              everything ? " (all)" : " (a sample; INSTALL_SWEEP=all tries all)");
}

}  // namespace
}  // namespace updater::install
