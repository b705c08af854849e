// Installing a verified release: the checks on every archive entry (the same in the publisher's
// check), the limits on what an archive may unpack to, the atomic swap with its rollback, and the
// install helper run as a real process (interrupted, short of disk, handed a forged, damaged or
// swapped file).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <functional>
#include <string_view>
#include <vector>

#include "child_process.h"
#include "command_line.h"
#include "foundation/file_descriptor.h"
#include "install_helper/install_helper.h"
#include "release_archive.h"
#include "temporary_folder.h"
#include "test_pki.h"
#include "updater/install/archive_reader.h"
#include "updater/install/archive_unpacker.h"
#include "updater/install/install_lock.h"
#include "updater/install/install_request.h"
#include "updater/install/tree_swap.h"
#include "updater/signature.h"
#include "windows_traps.h"

namespace updater::install {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TemporaryFolder;
using testing::WindowsTrap;
using testing::windowsTraps;
using testing::writeFile;

// Runs a Python script that writes an archive to `name` in `folder`, and returns its path.
fs::path runPython(const fs::path& folder, const std::string& name, const std::string& code) {
  const fs::path script = folder / (name + ".py");
  writeFile(script, code);
  fs::path archive = folder / name;
  testsupport::runOrThrow({"python3", script.string(), archive.string()});
  return archive;
}

// Makes a tar.gz with Python's tarfile, which writes whatever entry it is told to, hostile ones
// included. `entries` is Python code adding TarInfo objects to `t`.
fs::path makeArchive(const fs::path& folder, const std::string& name, const std::string& entries) {
  return runPython(folder, name + ".tar.gz",
                   "import io, tarfile, sys\n"
                   "def add(t, name, data=b'', mode=0o644, kind=tarfile.REGTYPE, link=''):\n"
                   "    info = tarfile.TarInfo(name)\n"
                   "    info.type = kind\n"
                   "    info.mode = mode\n"
                   "    info.linkname = link\n"
                   "    info.size = len(data) if kind == tarfile.REGTYPE else 0\n"
                   "    t.addfile(info, io.BytesIO(data) if kind == tarfile.REGTYPE else None)\n"
                   "with tarfile.open(sys.argv[1], 'w:gz') as t:\n" +
                       entries);
}

// Unpacks as the install helper does: from the open file, into a fresh folder.
std::optional<std::string> unpack(const fs::path& archive, const fs::path& folder,
                                  std::optional<std::uint64_t> declaredSize = std::nullopt) {
  fs::create_directories(folder);
  const foundation::FileDescriptor fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return "cannot open " + archive.string();
  auto failed = unpackArchive(fd.get(), folder, declaredSize);
  if (!failed) return std::nullopt;
  return failed->reason;
}

// What the publisher's check says of the archive, listed for `os`: nothing when it approves it.
std::optional<std::string> publisherRefusal(const fs::path& archive,
                                            std::string_view os = "linux") {
  try {
    (void)publisher::checkArchive(archive, os);
    return std::nullopt;
  } catch (const publisher::Failure& failure) {
    return failure.what();
  }
}

// A tree holding a program that prints its version and reports its start when asked to.
std::string programTree(const std::string& version) {
  return "    add(t, 'bin/', kind=tarfile.DIRTYPE, mode=0o755)\n"
         "    add(t, 'bin/program', mode=0o755, data=b'#!/bin/sh\\n"
         "echo " +
         version +
         " > \"$(dirname \"$0\")/../../ran\"\\n"
         "if [ -n \"$UPDATER_HEALTH_MARKER\" ]; then echo ok > \"$UPDATER_HEALTH_MARKER\"; "
         "fi\\n')\n"
         "    add(t, 'VERSION', data=b'" +
         version + "')\n";
}

TEST(UnpackArchiveTest, unpacksFilesFoldersAndInsideLinksWithSafePermissions) {
  TemporaryFolder folder;
  const auto archive =
      makeArchive(folder.path(), "good",
                  programTree("2.0") +
                      // A link may come before what it leads to, and climb and come back down.
                      "    add(t, 'bin/tool', kind=tarfile.SYMTYPE, link='../libexec/tool')\n"
                      "    add(t, 'libexec/tool', data=b'tool', mode=0o755)\n"
                      "    add(t, 'lib/a.so', data=b'lib', mode=0o4755)\n"
                      "    add(t, 'lib/b.so', kind=tarfile.SYMTYPE, link='../lib/./a.so')\n"
                      "    add(t, 'lib/c.so', kind=tarfile.LNKTYPE, link='lib/a.so')\n"
                      "    add(t, 'lib/here', kind=tarfile.SYMTYPE, link='.')\n"
                      "    add(t, 'top', kind=tarfile.SYMTYPE, link='lib/here/..')\n");
  ASSERT_EQ(std::nullopt, unpack(archive, folder / "out"));
  EXPECT_EQ("2.0", readFile(folder / "out/VERSION"));
  EXPECT_EQ("tool", readFile(folder / "out/bin/tool"));
  EXPECT_EQ("lib", readFile(folder / "out/lib/b.so"));
  EXPECT_EQ("lib", readFile(folder / "out/lib/c.so"));
  EXPECT_EQ("2.0", readFile(folder / "out/top/VERSION"));
  const auto perms = fs::status(folder / "out/lib/a.so").permissions();
  EXPECT_EQ(fs::perms::none, perms & fs::perms::set_uid) << "no set-user-id from a download";
  EXPECT_NE(fs::perms::none,
            fs::status(folder / "out/bin/program").permissions() & fs::perms::owner_exec);
  EXPECT_EQ(std::nullopt, publisherRefusal(archive)) << "what clients install is published";
}

// Hostile entries, each refused by the unpacker before anything is written and by the publisher's
// check for the same reason: a release no client installs is never published.
TEST(UnpackArchiveTest, refusesEveryEntryThatWouldLeaveTheFolderOrMakeADevice) {
  struct Case {
    const char* why;
    const char* entries;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"no name at all", "    add(t, '', data=b'x')\n", "empty name"},
      {"absolute path", "    add(t, '/tmp/evil', data=b'x')\n", "absolute path"},
      {"parent folder", "    add(t, 'a/../../evil', data=b'x')\n", "'..'"},
      {"backslashes, read as folders elsewhere", "    add(t, 'a\\\\..\\\\..\\\\evil', data=b'x')\n",
       "backslash"},
      {"drive letter", "    add(t, 'C:/evil', data=b'x')\n", "drive letter"},
      {"link to an absolute place", "    add(t, 'l', kind=tarfile.SYMTYPE, link='/etc')\n",
       "absolute path"},
      {"link climbing out", "    add(t, 'a/l', kind=tarfile.SYMTYPE, link='../../x')\n",
       "link leads out"},
      {"chain of links that each look harmless as text",
       "    add(t, 'd/a', kind=tarfile.SYMTYPE, link='.')\n"
       "    add(t, 'd/b', kind=tarfile.SYMTYPE, link='a/..')\n"
       "    add(t, 'd/c', kind=tarfile.SYMTYPE, link='b/..')\n",
       "link leads out"},
      {"a later entry turns a name an earlier link passes through into a link",
       "    add(t, 'l', kind=tarfile.SYMTYPE, link='x/..')\n"
       "    add(t, 'x', kind=tarfile.SYMTYPE, link='.')\n",
       "link leads out"},
      {"links in a loop",
       "    add(t, 'a', kind=tarfile.SYMTYPE, link='b')\n"
       "    add(t, 'b', kind=tarfile.SYMTYPE, link='a')\n",
       "loop of links"},
      {"file written through an inside link to a folder",
       "    add(t, 'd/', kind=tarfile.DIRTYPE, mode=0o755)\n"
       "    add(t, 'l', kind=tarfile.SYMTYPE, link='d')\n"
       "    add(t, 'l/x', data=b'x')\n",
       "passes through the link l"},
      {"hard link out", "    add(t, 'h', kind=tarfile.LNKTYPE, link='../outside')\n", "'..'"},
      {"hard link carrying a symbolic link to a shallower folder",
       "    add(t, 'deep/s', kind=tarfile.SYMTYPE, link='../x')\n"
       "    add(t, 'h', kind=tarfile.LNKTYPE, link='deep/s')\n",
       "hard link to the symbolic link"},
      {"hard link through a link",
       "    add(t, 'd/f', data=b'x')\n"
       "    add(t, 'l', kind=tarfile.SYMTYPE, link='d')\n"
       "    add(t, 'h', kind=tarfile.LNKTYPE, link='l/f')\n",
       "not a file before it"},
      {"a name twice, a link the second time",
       "    add(t, 'f', data=b'x')\n"
       "    add(t, 'f', kind=tarfile.SYMTYPE, link='/etc')\n",
       "twice"},
      {"device file", "    add(t, 'dev', kind=tarfile.CHRTYPE)\n", "device files"},
      {"pipe", "    add(t, 'fifo', kind=tarfile.FIFOTYPE)\n", "device files"},
  };
  for (const Case& c : cases) {
    TemporaryFolder folder;
    writeFile(folder / "outside", "keep");
    const auto archive = makeArchive(folder.path(), "bad",
                                     std::string("    add(t, 'VERSION', data=b'2')\n") + c.entries);
    const auto refused = unpack(archive, folder / "out");
    ASSERT_TRUE(refused) << c.why;
    EXPECT_NE(std::string::npos, refused->find(c.reason)) << c.why << ": " << *refused;
    EXPECT_TRUE(fs::is_empty(folder / "out")) << c.why << ": nothing is written";
    EXPECT_FALSE(fs::exists("/tmp/evil")) << c.why;
    EXPECT_EQ("keep", readFile(folder / "outside")) << c.why;
    const auto published = publisherRefusal(archive);
    ASSERT_TRUE(published) << c.why << ": the publisher approves what clients refuse";
    EXPECT_NE(std::string::npos, published->find(c.reason)) << c.why << ": " << *published;
  }
}

// A zip holding a file of each name (given as UTF-8 bytes, whatever they are), after VERSION.
fs::path makeZip(const fs::path& folder, const std::string& name,
                 const std::vector<std::string>& names) {
  std::string hex;
  for (const std::string& entry : names) {
    hex += "'";
    for (const unsigned char c : entry) {
      static constexpr std::string_view kDigits = "0123456789abcdef";
      hex += kDigits[c >> 4];
      hex += kDigits[c & 15];
    }
    hex += "',";
  }
  return runPython(folder, name + ".zip",
                   "import sys, zipfile\n"
                   "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                   "    z.writestr('VERSION', '2')\n"
                   "    for h in [" +
                       hex +
                       "]:\n"
                       "        z.writestr(bytes.fromhex(h).decode('utf-8', 'surrogateescape'), "
                       "'x')\n");
}

std::optional<std::string> scanRefusal(const fs::path& archive, NameRules rules) {
  const foundation::FileDescriptor fd(::open(archive.c_str(), O_RDONLY | O_CLOEXEC));
  auto scanned = scanArchive(fd.get(), {}, rules);
  if (scanned) return std::nullopt;
  return scanned.error();
}

// A release for Windows that holds a Windows trap is refused by Windows clients and by the
// publisher for Windows; a Linux release may hold them.
TEST(UnpackArchiveTest, windowsTrapsAreRefusedInReleasesForWindowsAndOrdinaryElsewhere) {
  for (const WindowsTrap& c : windowsTraps()) {
    TemporaryFolder folder;
    const auto archive = makeZip(folder.path(), "names", c.names);
    const auto refused = scanRefusal(archive, NameRules::windows);
    ASSERT_TRUE(refused) << c.why << ": a Windows client installs it";
    EXPECT_NE(std::string::npos, refused->find(c.reason)) << c.why << ": " << *refused;
    const auto published = publisherRefusal(archive, "windows");
    ASSERT_TRUE(published) << c.why << ": the publisher approves it for Windows";
    EXPECT_NE(std::string::npos, published->find(c.reason)) << c.why << ": " << *published;
    EXPECT_EQ(std::nullopt, scanRefusal(archive, NameRules::posix)) << c.why;
    EXPECT_EQ(std::nullopt, publisherRefusal(archive, "linux")) << c.why;
  }
  // A Windows client makes no links.
  TemporaryFolder folder;
  const auto link = makeArchive(
      folder.path(), "link",
      programTree("2") + "    add(t, 'bin/tool', kind=tarfile.SYMTYPE, link='program')\n");
  EXPECT_NE(std::string::npos, publisherRefusal(link, "windows").value_or("").find("links"));
  EXPECT_EQ(std::nullopt, publisherRefusal(link, "linux"));
  // What Windows takes stays allowed: dots inside names, tildes not followed by digits only,
  // device names inside longer names, non-ASCII names.
  const auto sound = makeZip(folder.path(), "sound",
                             {"bin/counter_demo.exe", "share/fonts/~font.ttf", "console.txt",
                              "nullable/a", "COM10", "LPT", ".hidden", "donn\u00e9es/a b.txt"});
  EXPECT_EQ(std::nullopt, scanRefusal(sound, NameRules::windows));
  EXPECT_EQ(std::nullopt, publisherRefusal(sound, "windows"));
}

// The install helper runs in the C locale, where the archive library cannot convert such names
// unless it is told they are UTF-8.
TEST(UnpackArchiveTest, namesInAnyLanguageUnpackInTheCLocale) {
  ASSERT_NE(nullptr, std::setlocale(LC_ALL, "C"));
  TemporaryFolder folder;
  const std::string name = "donn\u00e9es/\u30d5\u30a1\u30a4\u30eb.txt";
  const auto tar = makeArchive(folder.path(), "names",
                               "    add(t, 'VERSION', data=b'2')\n"
                               "    add(t, '" +
                                   name + "', data=b'hi')\n");
  const auto zip = runPython(folder.path(), "names.zip",
                             "import sys, zipfile\n"
                             "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                             "    z.writestr('VERSION', '2')\n"
                             "    z.writestr('" +
                                 name + "', 'hi')\n");
  for (const auto& archive : {tar, zip}) {
    const fs::path out = folder / ("out-" + archive.extension().string());
    ASSERT_EQ(std::nullopt, unpack(archive, out)) << archive;
    EXPECT_EQ("hi", readFile(out / name)) << archive;
    EXPECT_EQ(std::nullopt, publisherRefusal(archive)) << archive;
  }
}

// Archives that would fill the disk: refused before anything is written, by what they declare,
// by the size the signed feed declares, or as soon as their data runs past either.
TEST(UnpackArchiveTest, anArchiveLargerThanDeclaredOrThanTheDiskCanSpareWritesNothing) {
  TemporaryFolder folder;
  // A header that declares a terabyte, followed by a little data: the file stays small.
  const auto declaresATerabyte = runPython(folder.path(), "terabyte.tar.gz",
                                           "import gzip, sys, tarfile\n"
                                           "info = tarfile.TarInfo('zeros')\n"
                                           "info.size = 1 << 40\n"
                                           "with gzip.open(sys.argv[1], 'wb') as f:\n"
                                           "    f.write(info.tobuf(tarfile.GNU_FORMAT))\n"
                                           "    f.write(bytes(1 << 20))\n");
  const auto fourMegabytes =
      makeArchive(folder.path(), "zeros", "    add(t, 'zeros', data=bytes(4 << 20))\n");
  // Written as a stream: the zip's entry declares no size before its data.
  const auto streamedZip =
      runPython(folder.path(), "streamed.zip",
                "import sys, zipfile\n"
                "class Stream:\n"
                "    def __init__(self, f): self.f = f\n"
                "    def write(self, b): return self.f.write(b)\n"
                "    def flush(self): pass\n"
                "with open(sys.argv[1], 'wb') as raw:\n"
                "    with zipfile.ZipFile(Stream(raw), 'w', zipfile.ZIP_DEFLATED) as z:\n"
                "        with z.open('zeros', 'w') as entry:\n"
                "            for _ in range(16): entry.write(bytes(1 << 20))\n");
  struct Case {
    fs::path archive;
    std::optional<std::uint64_t> declaredSize;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {declaresATerabyte, std::nullopt, "more than the file system can spare"},
      {fourMegabytes, 1 << 20, "more than 1048576 bytes, the size the feed declares"},
      {streamedZip, 1 << 20, "more than 1048576 bytes, the size the feed declares"},
  };
  for (const Case& c : cases) {
    const fs::path out = folder / "out";
    const auto refused = unpack(c.archive, out, c.declaredSize);
    ASSERT_TRUE(refused) << c.archive;
    EXPECT_NE(std::string::npos, refused->find(c.reason)) << c.archive << ": " << *refused;
    EXPECT_TRUE(fs::is_empty(out)) << c.archive << ": nothing is written";
    fs::remove_all(out);
  }
  EXPECT_EQ(std::nullopt, unpack(fourMegabytes, folder / "out", 4 << 20)) << "exactly the size";
}

TEST(TreeSwapTest, swapKeepsThePreviousTreeUntilCommitAndRollBackRestoresIt) {
  TemporaryFolder folder;
  const TreePaths paths{folder / "app"};
  writeFile(folder / "app/VERSION", "1");
  fs::permissions(folder / "app", fs::perms(0755));
  // As root, an installed tree may belong to someone else; the new tree must too.
  const uid_t owner = ::getuid() == 0 ? 65534 : ::getuid();
  ASSERT_EQ(0, ::chown((folder / "app").c_str(), owner, static_cast<gid_t>(-1)));
  fs::path staging;
  ASSERT_EQ(std::nullopt, makeStagingTree(paths, staging));
  writeFile(staging / "VERSION", "2");

  ASSERT_EQ(std::nullopt, swapIn(paths, staging));
  EXPECT_EQ("2", readFile(folder / "app/VERSION"));
  EXPECT_EQ(fs::perms(0755), fs::status(folder / "app").permissions())
      << "the new tree keeps the installed folder's mode, not the private staging one's";
  struct stat installed {};
  ASSERT_EQ(0, ::stat((folder / "app").c_str(), &installed));
  EXPECT_EQ(owner, installed.st_uid);
  EXPECT_EQ("1", readFile(paths.previous() / "VERSION"));
  EXPECT_FALSE(fs::exists(staging));

  ASSERT_EQ(std::nullopt, rollBack(paths));
  EXPECT_EQ("1", readFile(folder / "app/VERSION"));
  EXPECT_FALSE(fs::exists(paths.previous())) << "the failed tree is removed";
}

TEST(InstallLockTest, aSecondInstallIsRefusedWhileTheFirstHoldsTheLock) {
  TemporaryFolder folder;
  std::string why;
  auto first = InstallLock::tryAcquire(folder / "lock", why);
  ASSERT_TRUE(first) << why;
  EXPECT_FALSE(InstallLock::tryAcquire(folder / "lock", why));
  EXPECT_EQ("another install is running", why);
  first.reset();
  EXPECT_TRUE(InstallLock::tryAcquire(folder / "lock", why)) << "free again once released";
}

// The install helper as a separate process, on a real installed tree.
class InstallHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto archive = makeArchive(folder.path(), "v1", programTree("1.0"));
    ASSERT_EQ(std::nullopt, unpack(archive, folder / "app"));
  }

  InstallRequest request(const fs::path& file) {
    InstallRequest r;
    r.file = file;
    const std::string bytes = readFile(file);
    r.download.length = bytes.size();
    r.download.type = "application/gzip";
    r.download.signature = signBytes(SignedContent::download, bytes, keys.secretKey);
    r.trustedKeys = {keys.publicKey};
    r.installedTree = folder / "app";
    r.relaunch = folder / "app/bin/program";
    r.resultFile = folder / "result";
    r.healthTimeout = std::chrono::seconds(20);
    return r;
  }

  // Runs the helper in a child process, optionally stopped at a fault point or limited in the
  // size of the files it may write. Returns its wait status.
  int runHelper(const InstallRequest& r, const std::string& fault = "",
                rlim_t fileSizeLimit = RLIM_INFINITY,
                const std::string& faultVariable = "UPDATER_INSTALL_FAULT") {
    testsupport::ChildOptions options;
    if (!fault.empty()) options.environment[faultVariable] = fault;
    return testsupport::ChildProcess::fork(
               [&] {
                 const rlimit limit{fileSizeLimit, fileSizeLimit};
                 ::setrlimit(RLIMIT_FSIZE, &limit);
                 return runInstallHelper(toArguments(r));
               },
               options)
        .wait();
  }

  // Runs the helper stopped once it has verified the file, replaces the file at the request's
  // path with `replacement` meanwhile, and lets it go on.
  void runHelperSwappingTheFileAfterItsCheck(const InstallRequest& r, const fs::path& replacement) {
    auto child = testsupport::ChildProcess::fork(
        [&] { return runInstallHelper(toArguments(r)); },
        {.environment = {{"UPDATER_INSTALL_STOP", "after-verify"}}});
    ASSERT_TRUE(child.waitUntilStopped()) << "wait status " << child.waitStatus().value_or(-1);
    fs::rename(replacement, r.file);
    child.resume();
    child.wait();
  }

  std::string installedVersion() { return readFile(folder / "app/VERSION"); }

  // An install that was refused: the old tree stays whole and runs again, the result says why
  // and whose fault it was, and nothing unpacked is left beside the tree.
  void expectRefusedWithTheOldVersionRunning(const std::string& detailPart, FailureCause cause) {
    EXPECT_EQ("1.0\n", versionStarted()) << "the version in place is started again";
    EXPECT_EQ("1.0", installedVersion());
    auto result = takeInstallResult(folder / "result");
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->succeeded);
    EXPECT_TRUE(result->unchanged);
    EXPECT_EQ(cause, result->cause) << result->detail;
    EXPECT_NE(std::string::npos, result->detail.find(detailPart)) << result->detail;
    for (const auto& entry : fs::directory_iterator(folder.path())) {
      EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".new-"))
          << "an unpacked tree was left: " << entry.path();
    }
  }
  // The helper starts the program and goes on without waiting for it: wait for its mark, a whole
  // line (the shell creates the file before it writes to it).
  std::string versionStarted() {
    const auto whole = [&] {
      return fs::exists(folder / "ran") && readFile(folder / "ran").ends_with('\n');
    };
    for (int i = 0; i < 2000 && !whole(); ++i) ::usleep(10000);
    return whole() ? readFile(folder / "ran") : "nothing started";
  }
  // Runs the installed program and returns the version it wrote.
  std::string versionThatRuns() {
    fs::remove(folder / "ran");
    testsupport::runOrThrow({(folder / "app/bin/program").string()});
    return readFile(folder / "ran");
  }

  TemporaryFolder folder;
  KeyPair keys = generateKeyPair();
};

// As for a program installed for the whole system (the .deb's /usr): a user who cannot write
// beside the tree is told so before anything starts. Checked as an unprivileged user.
TEST_F(InstallHelperTest, aTreeTheUserCannotReplaceIsSaidInWordsBeforeAnythingStarts) {
  const auto archive = makeArchive(folder.path(), "v2", programTree("2.0"));
  const InstallRequest r = request(archive);
  const fs::path helper = folder / "app/bin/updater_install_helper";
  writeFile(helper, "#!/bin/sh\n");
  fs::permissions(helper, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  // Everyone may look in the folder around the tree; no one may write there.
  const auto readable = fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(folder.path(), readable);
  const int status =
      testsupport::ChildProcess::fork([&] {
        // root may write anywhere: the check runs as nobody then.
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
          return 3;
        }
        const auto refused = startInstallHelper(helper, r);
        std::fprintf(stderr, "refused: %s\n", refused ? refused->c_str() : "(nothing)");
        return refused && refused->find("package manager") != std::string::npos ? 0 : 1;
      }).wait();
  fs::permissions(folder.path(), fs::perms::owner_write, fs::perm_options::add);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "wait status " << status;
  EXPECT_FALSE(fs::exists(TreePaths{folder / "app"}.lockFile()));
}

TEST_F(InstallHelperTest, aMissingHelperIsSaidInWordsAndHoldsNoLock) {
  const auto archive = makeArchive(folder.path(), "v2", programTree("2.0"));
  const auto refused = startInstallHelper(folder / "app/bin/no-such-helper", request(archive));
  ASSERT_TRUE(refused);
  EXPECT_NE(std::string::npos, refused->find("cannot update itself")) << *refused;
  std::string why;
  EXPECT_TRUE(InstallLock::tryAcquire(TreePaths{folder / "app"}.lockFile(), why)) << why;
  EXPECT_EQ("1.0", installedVersion());
}

TEST_F(InstallHelperTest, installsStartsTheNewVersionAndDropsTheOldOnceItReportsItsStart) {
  const auto archive = makeArchive(folder.path(), "v2", programTree("2.0"));
  const int status = runHelper(request(archive));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << readFile(folder / "result");
  EXPECT_EQ("2.0", installedVersion());
  EXPECT_EQ("2.0\n", readFile(folder / "ran")) << "the new version was started";
  EXPECT_FALSE(fs::exists(TreePaths{folder / "app"}.previous()));
  auto result = takeInstallResult(folder / "result");
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->succeeded);
}

// Nothing is replaced under a program that is still running, nor is a second copy started.
TEST_F(InstallHelperTest, aProgramThatDoesNotExitIsLeftRunningAndNothingIsInstalled) {
  const auto archive = makeArchive(folder.path(), "v2", programTree("2.0"));
  InstallRequest r = request(archive);
  r.waitFor = ::getpid();  // this test, which runs on
  r.exitTimeout = std::chrono::seconds(1);
  const int status = runHelper(r);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
  EXPECT_EQ("1.0", installedVersion());
  auto result = takeInstallResult(folder / "result");
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->succeeded);
  EXPECT_TRUE(result->unchanged);
  EXPECT_EQ(FailureCause::thisComputer, result->cause) << "not the release's fault";
  EXPECT_NE(std::string::npos, result->message.find("did not exit")) << result->message;
  ::usleep(300000);
  EXPECT_FALSE(fs::exists(folder / "ran")) << "a second copy was started";
}

TEST_F(InstallHelperTest, aNewVersionThatDoesNotStartIsRolledBackAndTheOldOneStartedAgain) {
  const auto archive =
      makeArchive(folder.path(), "broken",
                  "    add(t, 'bin/program', mode=0o755, data=b'#!/bin/sh\\nexit 3\\n')\n"
                  "    add(t, 'VERSION', data=b'2.0')\n");
  runHelper(request(archive));
  EXPECT_EQ("1.0", installedVersion());
  EXPECT_EQ("1.0\n", versionStarted()) << "the previous version runs again";
  auto result = takeInstallResult(folder / "result");
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->succeeded);
  EXPECT_NE(std::string::npos, result->detail.find("ended before it had started"));
  EXPECT_EQ(FailureCause::release, result->cause);
}

// Whatever throws, wherever: the result is written, a swapped-in tree is put back, nothing is left
// beside the tree, and the version in place runs again.
TEST_F(InstallHelperTest, anUnexpectedErrorAnywhereIsReportedAndTheOldVersionRunsAgain) {
  for (const char* point : {"after-verify", "after-unpack", "after-swap"}) {
    SCOPED_TRACE(point);
    const auto archive = makeArchive(folder.path(), "v2", programTree("2.0"));
    const int status = runHelper(request(archive), point, RLIM_INFINITY, "UPDATER_INSTALL_THROW");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
    expectRefusedWithTheOldVersionRunning(std::string("unexpected error: fault point ") + point,
                                          FailureCause::thisComputer);
    EXPECT_FALSE(fs::exists(TreePaths{folder / "app"}.previous()));
    fs::remove(folder / "ran");
  }
}

TEST_F(InstallHelperTest, killedAtAnyStepTheInstalledTreeStillRuns) {
  for (const char* fault : {"after-unpack", "after-swap"}) {
    const auto archive = makeArchive(folder.path(), "v2", programTree("2.0"));
    const int status = runHelper(request(archive), fault);
    ASSERT_TRUE(WIFSIGNALED(status)) << fault;
    const std::string version = versionThatRuns();
    EXPECT_TRUE(version == "1.0\n" || version == "2.0\n") << fault << ": " << version;
    EXPECT_EQ(version.substr(0, 3), installedVersion()) << fault << ": a whole tree";
  }
}

TEST_F(InstallHelperTest, aFullDiskIsReportedAndLeavesTheOldTreeAndNoPartialFolder) {
  const auto archive = makeArchive(folder.path(), "big",
                                   programTree("2.0") + "    add(t, 'data', data=b'x' * 200000)\n");
  runHelper(request(archive), "", 100000);
  expectRefusedWithTheOldVersionRunning("File too large", FailureCause::thisComputer);
}

TEST_F(InstallHelperTest, aFolderThatHoldsMoreThanTheProgramIsNotReplaced) {
  // As when the archive was unpacked into a folder with other things in it, like ~/.local.
  writeFile(folder / "app/Documents/letter.txt", "Dear ...");
  const auto archive = makeArchive(folder.path(), "v2", programTree("2.0"));
  runHelper(request(archive));
  expectRefusedWithTheOldVersionRunning("holds Documents", FailureCause::thisComputer);
  EXPECT_EQ("Dear ...", readFile(folder / "app/Documents/letter.txt"));
}

TEST_F(InstallHelperTest, aFileWhoseSignatureFailsIsNeverUnpacked) {
  const auto archive = makeArchive(folder.path(), "v2", programTree("2.0"));
  InstallRequest forged = request(archive);
  forged.download.signature[0] ^= 1;  // the file is not the one the publisher signed
  const int status = runHelper(forged, "after-unpack");
  EXPECT_FALSE(WIFSIGNALED(status)) << "it never got as far as unpacking";
  EXPECT_EQ("1.0\n", versionStarted());
  EXPECT_EQ("1.0", installedVersion());
  auto result = takeInstallResult(folder / "result");
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->succeeded);
  EXPECT_NE(std::string::npos, result->detail.find("signature"));
}

TEST_F(InstallHelperTest, anInstallerProgramRunsOnlyVerifiedWithTheFeedsArgumentsAsArgv) {
  const fs::path installer = folder / "installer.sh";
  writeFile(installer, "#!/bin/sh\nprintf '%s|' \"$@\" > " + (folder / "args").string() + "\n");
  InstallRequest r = request(installer);
  r.download.type = "application/x-executable";
  r.download.installerArguments = {"--quiet", "two words", "$(touch pwned)"};
  const int status = runHelper(r);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ("--quiet|two words|$(touch pwned)|", readFile(folder / "args"));
  EXPECT_FALSE(fs::exists(folder / "pwned")) << "no shell sees the arguments";
}

// Unreadable, oversized or hostile releases: the helper says why and starts the old version again.
TEST_F(InstallHelperTest, aDamagedOversizedOrHostileArchiveIsRefusedAndTheOldVersionRunsAgain) {
  struct Case {
    const char* why;
    std::function<fs::path()> make;
    std::optional<std::uint64_t> installedSize;
    const char* detail;
  };
  const std::vector<Case> cases = {
      {"four bytes of garbage",
       [&] {
         writeFile(folder / "garbage.tar.gz", "\x1f\x8b\x08\x00");
         return folder / "garbage.tar.gz";
       },
       std::nullopt, "not an archive"},
      {"an entry without a name",
       [&] { return makeArchive(folder.path(), "nameless", "    add(t, '', data=b'x')\n"); },
       std::nullopt, "empty name"},
      {"a bomb of zeros larger than the feed says",
       [&] {
         return makeArchive(folder.path(), "bomb",
                            programTree("2.0") + "    add(t, 'zeros', data=bytes(8 << 20))\n");
       },
       1 << 20, "the size the feed declares"},
      {"links leading out through a chain",
       [&] {
         return makeArchive(folder.path(), "chain",
                            programTree("2.0") +
                                "    add(t, 'a', kind=tarfile.SYMTYPE, link='.')\n"
                                "    add(t, 'b', kind=tarfile.SYMTYPE, link='a/..')\n");
       },
       std::nullopt, "link leads out"},
  };
  for (const Case& c : cases) {
    InstallRequest r = request(c.make());
    r.download.installedSize = c.installedSize;
    runHelper(r);
    SCOPED_TRACE(c.why);
    expectRefusedWithTheOldVersionRunning(c.detail, FailureCause::release);
    fs::remove(folder / "ran");
  }
}

// The file verified is the file used: replacing it at its path once it has been checked changes
// nothing that is installed or run.
TEST_F(InstallHelperTest, aFileReplacedAfterItsCheckIsNotTheOneUsed) {
  const auto verified = makeArchive(folder.path(), "v2", programTree("2.0"));
  const auto other = makeArchive(folder.path(), "v3", programTree("3.0"));
  runHelperSwappingTheFileAfterItsCheck(request(verified), other);
  EXPECT_EQ("2.0", installedVersion());
  EXPECT_EQ("2.0\n", versionStarted());

  const fs::path installer = folder / "installer.sh";
  writeFile(installer, "#!/bin/sh\necho verified > " + (folder / "installer-ran").string() + "\n");
  writeFile(folder / "swapped.sh",
            "#!/bin/sh\necho swapped > " + (folder / "installer-ran").string() + "\n");
  fs::permissions(folder / "swapped.sh", fs::perms::owner_all);
  InstallRequest r = request(installer);
  r.download.type = "application/x-executable";
  runHelperSwappingTheFileAfterItsCheck(r, folder / "swapped.sh");
  EXPECT_EQ("verified\n", readFile(folder / "installer-ran"));
}

}  // namespace
}  // namespace updater::install
