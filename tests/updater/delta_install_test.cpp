// Updates through deltas, end to end on this machine: a tree of version 1.0.0 installed in a
// folder, release 2.0.0 and a delta to it published by the publisher's own code and served by
// nginx on loopback, the check taking the delta (the real install helper trying it first), and the
// real helper installing from it. Hostile and broken deltas fall back to the whole archive in the
// same check, and the helper refuses them when handed one anyway, leaving the tree as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "check_fixture.h"
#include "child_process.h"
#include "release_delta.h"
#include "updater/install/delta_trial.h"
#include "updater/install/install_request.h"
#include "updater/install/installation.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kArchive1 = "counter-1.0.0-linux-x86_64.tar.gz";
constexpr const char* kArchive2 = "counter-2.0.0-linux-x86_64.tar.gz";

// Bytes that do not compress away, the same for the same seed.
std::string noise(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  for (char& byte : bytes) {
    seed = seed * 1664525U + 1013904223U;
    byte = static_cast<char>(seed >> 24);
  }
  return bytes;
}

// Every file and link of a tree with its bytes or target, and whether it is executable.
std::map<std::string, std::string> snapshot(const fs::path& tree) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(tree)) {
    const std::string name = entry.path().lexically_relative(tree).string();
    if (entry.is_symlink()) {
      files[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      const bool executable = (entry.status().permissions() & fs::perms::owner_exec) != fs::perms{};
      files[name] = (executable ? "x " : "- ") + testing::readFile(entry.path());
    }
  }
  return files;
}

// What is delivered to a check: the delta's bytes, the length and signature the feed gives them,
// and the installed tree they meet.
struct Delivery {
  std::string bytes;
  std::optional<std::uint64_t> declaredLength;  // the true length when not given
  bool signedOtherBytes = false;
  std::function<void(const fs::path& tree)> changeTree;
};

// The manifest line of the file at `path`, as counter-publish wrote it.
std::string lineOf(const std::string& bytes, const std::string& path) {
  const std::size_t start = bytes.find("\nfile " + path + " ") + 1;
  return bytes.substr(start, bytes.find('\n', start) - start);
}

// The line with its field `index` (from 0) changed in its first character.
std::string withFieldChanged(std::string line, int index) {
  std::size_t at = 0;
  for (int field = 0; field < index; ++field) at = line.find(' ', at) + 1;
  line[at] = line[at] == '0' ? '1' : '0';
  return line;
}

void replaceOnce(std::string& bytes, const std::string& from, const std::string& to) {
  const std::size_t at = bytes.find(from);
  ASSERT_NE(std::string::npos, at) << from;
  bytes.replace(at, from.size(), to);
}

class DeltaInstallTest : public testing::CheckFixture {
 protected:
  void SetUp() override {
    layOutTree(home / "tree-1.0.0", "1.0.0");
    layOutTree(home / "tree-2.0.0", "2.0.0");
    fs::create_directories(home / "releases");
    packTree(home / "tree-1.0.0", home / "releases" / kArchive1);
    packTree(home / "tree-2.0.0", home / "releases" / kArchive2);
    goodDelta = publisher::makeDelta({home / "releases" / kArchive1, *Version::parse("1.0.0")},
                                     {home / "releases" / kArchive2, *Version::parse("2.0.0")},
                                     install::hostNameRules());
    fs::create_directories(home / "cache/updates");
  }

  // The program is a script that says which version started (and reports its start to the
  // helper); the font is the same in both versions, one file goes and another comes.
  void layOutTree(const fs::path& tree, const std::string& version) const {
    fs::create_directories(tree / "bin");
    fs::create_directories(tree / "share/fonts");
    testing::writeFile(tree / "bin/program",
                       "#!/bin/sh\n"
                       "[ -n \"$UPDATER_HEALTH_MARKER\" ] && : > \"$UPDATER_HEALTH_MARKER\"\n"
                       "echo " +
                           version + " >> '" + startedFile().string() + "'\nexit 0\n# " +
                           noise(200'000, 7) + "\n# " + version + "\n");
    fs::permissions(tree / "bin/program", fs::perms::owner_all | fs::perms::group_read |
                                              fs::perms::group_exec | fs::perms::others_read |
                                              fs::perms::others_exec);
    testing::writeFile(tree / "share/fonts/font.ttf", noise(300'000, 11));
    testing::writeFile(tree / (version == "1.0.0" ? "share/old.txt" : "share/new.txt"), version);
  }

  static void packTree(const fs::path& tree, const fs::path& archive) {
    testsupport::runOrThrow({"tar", "-C", tree.string(), "-czf", archive.string(), "bin", "share"});
  }

  fs::path startedFile() const { return home / "started"; }
  fs::path installed() const { return home / "Counter App"; }

  // Installs 1.0.0 afresh.
  void installVersion1() const {
    fs::remove_all(installed());
    fs::copy(home / "tree-1.0.0", installed(), fs::copy_options::recursive);
  }

  // Publishes 2.0.0 with the delivery as its delta from 1.0.0, under a name of its own so that no
  // earlier download is taken for it; `offer` is then the release through that delta.
  void publish(const Delivery& delivery, const std::string& name) {
    Download archive =
        host.publisher.publishFile(kArchive2, testing::readFile(home / "releases" / kArchive2),
                                   host.nginx.url(std::string("/") + kArchive2));
    archive.type = "application/gzip";
    archive.installedSize = 2'000'000;
    const Download delta = host.publisher.publishFile(
        name, delivery.signedOtherBytes ? delivery.bytes + "x" : delivery.bytes,
        host.nginx.url("/" + name));
    testing::writeFile(host.folder / "www" / name, delivery.bytes);
    archive.deltas.push_back(
        Delta{.from = *Version::parse("1.0.0"),
              .url = delta.url,
              .length = delivery.declaredLength.value_or(delivery.bytes.size()),
              .signature = delta.signature});
    Release release = testing::makeRelease("2.0.0", std::chrono::system_clock::now() - 1h);
    release.downloads = {archive};
    Feed feed;
    feed.applicationId = testing::kApplicationId;
    feed.serial = ++serial;
    feed.releases = {release};
    host.publisher.publishFeed("appcast.xml", feed);
    offer = UpdateOffer{.release = release, .download = archive, .delta = archive.deltas[0]};
  }

  // One interactive check by a fresh updater with its own cache, which installs what it finds.
  void checkAndDownload(const std::string& cache) {
    driver = std::make_shared<testing::RecordingUserDriver>(UpdateChoice::install);
    UpdaterEnvironment settings = environment(host.publisher.publicKey());
    settings.driver = driver;
    settings.cacheFolder = home / cache;
    settings.transport.caFile = host.authority.certificate;
    settings.tryDelta = install::deltaTrialFor(install::Installation{
        .tree = installed(), .executable = installed() / "bin/program", .helper = INSTALL_HELPER});
    StandardUpdater updater(std::move(settings));
    check(updater, host.nginx.url("/appcast.xml"));
  }

  // Hands the file to the real install helper as the program does, and waits for its result.
  install::InstallResult installWithHelper(const fs::path& file, const UpdateOffer& what) {
    install::InstallRequest request = install::requestFor(what, file);
    request.trustedKeys = {host.publisher.publicKey()};
    request.installedTree = installed();
    request.relaunch = installed() / "bin/program";
    request.resultFile = home / "cache/updates/last-install";
    request.healthTimeout = 20s;
    EXPECT_EQ(std::nullopt, install::startInstallHelper(INSTALL_HELPER, request));
    std::optional<install::InstallResult> result;
    for (int tries = 0; tries < 600 && !result; ++tries) {
      std::this_thread::sleep_for(50ms);
      result = install::takeInstallResult(request.resultFile);
    }
    EXPECT_TRUE(result) << "the helper wrote no result";
    return result.value_or(install::InstallResult{});
  }

  std::string startedVersions() const {
    return fs::exists(startedFile()) ? testing::readFile(startedFile()) : "";
  }

  // The helper starts the program as its last step, after it has written its result.
  bool startedWithin10s(const std::string& versions) const {
    for (int tries = 0; tries < 200; ++tries) {
      if (startedVersions() == versions) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  testing::LoopbackFeedHost host;
  std::string goodDelta;
  std::uint64_t serial = 0;
  UpdateOffer offer;
};

TEST_F(DeltaInstallTest, aCheckTakesTheDeltaAndTheHelperInstallsTheNewVersionFromIt) {
  installVersion1();
  publish({.bytes = goodDelta}, "good.delta");
  checkAndDownload("cache");

  ASSERT_EQ((std::vector<std::string>{"checking interactive", "offered 2.0.0", "downloading 2.0.0",
                                      "ready 2.0.0"}),
            driver->events());
  ASSERT_TRUE(driver->readyFile());
  EXPECT_EQ("good.delta", driver->readyFile()->filename());
  EXPECT_EQ("", host.nginx.statusesFor(std::string("/") + kArchive2))
      << "the whole archive was fetched";
  // Only the program changed: the delta is a small part of the archive.
  EXPECT_LT(goodDelta.size() * 10, fs::file_size(home / "releases" / kArchive2));

  const install::InstallResult result = installWithHelper(*driver->readyFile(), offer);
  EXPECT_TRUE(result.succeeded) << result.message << ": " << result.detail;
  EXPECT_EQ(snapshot(home / "tree-2.0.0"), snapshot(installed()));
  EXPECT_TRUE(startedWithin10s("2.0.0\n"));
  EXPECT_FALSE(fs::exists(installed().string() + ".previous"));
}

// Each delivery is refused by the check's trial or its download, which then fetches the whole
// archive in the same check; and handed to the install helper anyway, it is refused there too:
// the installed tree stays as it was, nothing appears outside it, and 1.0.0 starts again.
TEST_F(DeltaInstallTest, hostileOrBrokenDeltasFallBackToTheWholeArchiveAndChangeNothing) {
  const std::string programLine = lineOf(goodDelta, "bin/program");
  const std::string fontLine = lineOf(goodDelta, "share/fonts/font.ttf");
  const auto spoiled = [&](const std::string& from, const std::string& to) {
    std::string bytes = goodDelta;
    replaceOnce(bytes, from, to);
    return bytes;
  };
  // "file PATH MODE SIZE DIGEST ...": the new file's digest, one digit changed.
  const std::string programDigest = withFieldChanged(programLine, 4);
  std::string escaping = fontLine;
  escaping.replace(0, std::string("file share/fonts/font.ttf").size(), "file ../escaped");

  struct Case {
    const char* why;
    Delivery delivery;
  };
  const std::vector<Case> cases = {
      {"a delta for another version", {.bytes = spoiled("\nfrom 1.0.0\n", "\nfrom 0.9.0\n")}},
      {"a patch that applies but yields other bytes",
       {.bytes = spoiled(programLine, programDigest)}},
      {"a new file whose path leads out of the tree",
       {.bytes = spoiled(fontLine, fontLine + "\n" + escaping)}},
      {"an old file whose path leads out of the tree",
       {.bytes =
            spoiled(" same share/fonts/font.ttf\n", " same ../../../../../../etc/hostname\n")}},
      {"an entry list that removes the program",
       {.bytes = spoiled(programLine + "\n", "") + "removed bin/program\n"}},
      {"a delta far larger than the feed declares",
       {.bytes = goodDelta + noise(4'000'000, 3), .declaredLength = goodDelta.size()}},
      {"a delta whose signature is of other bytes", {.bytes = goodDelta, .signedOtherBytes = true}},
      {"an installed tree changed by hand",
       {.bytes = goodDelta,
        .changeTree =
            [](const fs::path& tree) {
              testing::writeFile(tree / "share/fonts/font.ttf", noise(300'000, 12));
            }}},
  };
  int number = 0;
  for (const auto& [why, delivery] : cases) {
    SCOPED_TRACE(why);
    const std::string name = "case-" + std::to_string(++number) + ".delta";
    installVersion1();
    if (delivery.changeTree) delivery.changeTree(installed());
    const auto before = snapshot(installed());
    fs::remove(startedFile());
    publish(delivery, name);

    checkAndDownload("cache-" + std::to_string(number));
    ASSERT_EQ((std::vector<std::string>{"checking interactive", "offered 2.0.0",
                                        "downloading 2.0.0", "ready 2.0.0"}),
              driver->events());
    EXPECT_EQ(kArchive2, driver->readyFile()->filename().string());
    EXPECT_EQ(before, snapshot(installed()));
    EXPECT_FALSE(fs::exists(home / "escaped"));

    const install::InstallResult result = installWithHelper(host.folder / "www" / name, offer);
    EXPECT_FALSE(result.succeeded);
    EXPECT_TRUE(result.unchanged) << result.detail;
    EXPECT_EQ(before, snapshot(installed()));
    EXPECT_FALSE(fs::exists(home / "escaped"));
    EXPECT_FALSE(fs::exists(installed().string() + ".previous"));
    EXPECT_TRUE(startedWithin10s("1.0.0\n")) << "the version in place starts again";
  }
}

}  // namespace
}  // namespace updater
