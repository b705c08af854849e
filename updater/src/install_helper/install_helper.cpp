#include "install_helper/install_helper.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "foundation/file_descriptor.h"
#include "install/fault_points.h"
#include "install/install_files.h"
#include "install_helper/helper_relocation.h"
#include "system/child_process.h"
#include "system/pinned_file.h"
#include "system/utf8_path.h"
#include "updater/install/archive_unpacker.h"
#include "updater/install/install_lock.h"
#include "updater/install/install_request.h"
#include "updater/install/tree_swap.h"

namespace updater::install {
namespace {

using namespace std::chrono_literals;
using detail::utf8Of;

std::chrono::milliseconds forever() {
  return std::chrono::milliseconds::max();
}

// Copies the whole of `from`, read from its start, into `to`, and flushes it to disk.
std::optional<std::string> copyFile(int from, int to) {
  if (::lseek(from, 0, SEEK_SET) != 0) return std::string("cannot read: ") + std::strerror(errno);
  // A block's size in the type both systems' read() and write() take.
  constexpr unsigned kBlock = 1U << 16;
  std::vector<char> block(kBlock);
  for (;;) {
    const ssize_t got = ::read(from, block.data(), kBlock);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::string("cannot read: ") + std::strerror(errno);
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t written = ::write(to, block.data() + done, static_cast<unsigned>(got - done));
      if (written < 0 && errno == EINTR) continue;
      if (written < 0) return std::string("cannot write: ") + std::strerror(errno);
      done += written;
    }
  }
  return flushFile(to);
}

enum class StartOutcome { reported, exited, silent };

// Waits until the started program reports its start through the marker, exits, or the time is up.
StartOutcome awaitHealthyStart(detail::ChildProcess& program, const std::filesystem::path& marker,
                               std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::error_code ignored;
    if (std::filesystem::exists(marker, ignored)) return StartOutcome::reported;
    if (program.waitFor(0ms)) return StartOutcome::exited;
    if (std::chrono::steady_clock::now() > deadline) return StartOutcome::silent;
    std::this_thread::sleep_for(20ms);
  }
}

// Starts a program, never with the health marker of this install.
Expected<detail::ChildProcess, std::string> start(
    const std::filesystem::path& program, const std::vector<std::string>& arguments = {},
    std::vector<std::pair<std::string, std::string>> setEnvironment = {},
    const std::filesystem::path& workingFolder = {}) {
  return detail::ChildProcess::start(program, arguments,
                                     {.setEnvironment = std::move(setEnvironment),
                                      .unsetEnvironment = {kHealthMarkerVariable},
                                      .workingFolder = workingFolder});
}

class Helper {
 public:
  explicit Helper(InstallRequest request)
      : _request(std::move(request)), _paths{_request.installedTree} {}

  // Waits for the program to exit, takes the install lock (through what the program handed down,
  // when it did) and installs.
  int run(std::optional<std::intptr_t> inheritedLock) {
    if (!detail::waitForProcessExit(_request.waitFor, _request.exitTimeout)) {
      // Nothing is replaced under a running program, nor is a second copy started.
      return fail("The update was not installed: the program did not exit.",
                  "the program was still running " + std::to_string(_request.exitTimeout.count()) +
                      " s after it handed the update over",
                  Aftermath::stillRunning);
    }
    std::string why;
    auto lock = inheritedLock ? InstallLock::adoptInherited(*inheritedLock, why)
                              : InstallLock::tryAcquire(_paths.lockFile(), why);
    if (!lock) {
      std::fprintf(stderr, "updater_install_helper: %s\n", why.c_str());
      (void)writeInstallResult(_request.resultFile,
                               {false, "Another copy is installing an update already.", why});
      return 1;
    }
    _lock.emplace(std::move(*lock));
    removeLeftovers(_paths);
    // Opened once: what is verified is this open file, and only it is used afterwards.
    auto download = detail::openPinnedFile(_request.file);
    if (!download) {
      return fail("The update could not be verified and was not installed.", download.error());
    }
    if (releaseKindOf(_request.download) == ReleaseKind::installerProgram) {
      return runInstaller(download->get());
    }
    if (auto rejected = verifyDownload(_request, download->get())) {
      return fail("The update could not be verified and was not installed.", *rejected);
    }
    faultPoint("after-verify");
    return installArchive(download->get());
  }

 private:
  int installArchive(int download) {
    std::filesystem::path staging;
    if (auto failed = makeStagingTree(_paths, staging)) {
      return fail("The update could not be unpacked on this computer.", *failed);
    }
    if (auto failed = unpackArchive(download, staging, _request.download.installedSize)) {
      std::error_code ignored;
      std::filesystem::remove_all(staging, ignored);
      return fail("The update could not be unpacked; nothing was changed.", *failed);
    }
    faultPoint("after-unpack");
    if (auto foreign = entryNotInRelease(_paths, staging)) {
      std::error_code ignored;
      std::filesystem::remove_all(staging, ignored);
      return fail("The update was not installed: the program's folder also holds other files.",
                  utf8Of(_paths.installed) + " holds " + utf8Of(foreign->filename()) +
                      ", which the release does not have, and updating replaces the whole "
                      "folder; install the program into a folder of its own");
    }
    if (auto failed = swapIn(_paths, staging)) {
      std::error_code ignored;
      std::filesystem::remove_all(staging, ignored);
      return fail("The update could not be put in place; nothing was changed.", *failed);
    }
    faultPoint("after-swap");

    std::error_code ignored;
    std::filesystem::remove(_paths.healthMarker(), ignored);
    auto started =
        start(_request.relaunch, {}, {{kHealthMarkerVariable, utf8Of(_paths.healthMarker())}},
              _request.workingFolder);
    const StartOutcome outcome =
        started ? awaitHealthyStart(*started, _paths.healthMarker(), _request.healthTimeout)
                : StartOutcome::exited;
    std::filesystem::remove(_paths.healthMarker(), ignored);
    if (outcome == StartOutcome::reported) {
      commit(_paths);
      (void)writeInstallResult(_request.resultFile, result(true));
      return 0;
    }
    if (outcome == StartOutcome::silent) started->kill();
    const std::string why = outcome == StartOutcome::exited
                                ? "the new version ended before it had started"
                                : "the new version did not report its start in time";
    if (auto failed = rollBack(_paths)) {
      return fail("The new version did not start, and the previous one could not be restored.",
                  why + "; " + *failed, Aftermath::notRestored);
    }
    return fail("The new version did not start; the previous version was restored.", why);
  }

  // Only the verified bytes run, as the owner's program, with exactly the feed's arguments: they
  // are copied into a folder only this process writes to, and the copy is what is verified and run.
  int runInstaller(int download) {
    std::filesystem::path staging;
    if (auto failed = makeStagingTree(_paths, staging)) {
      return fail("The update could not be started.", *failed);
    }
    const std::filesystem::path installer = staging / _request.file.filename();
    const auto status = runCopiedInstaller(download, installer);
    std::error_code ignored;
    std::filesystem::remove_all(staging, ignored);
    return status;
  }

  int runCopiedInstaller(int download, const std::filesystem::path& installer) {
    auto copy = createPrivateProgram(installer);
    if (!copy) return fail("The update could not be started.", copy.error());
    if (auto failed = copyFile(download, copy->get())) {
      return fail("The update could not be started.", utf8Of(installer) + ": " + *failed);
    }
    if (auto rejected = verifyDownload(_request, copy->get())) {
      return fail("The update could not be verified and was not installed.", *rejected);
    }
    faultPoint("after-verify");
    // A file still open for writing cannot be run.
    if (!copy->close()) {
      return fail("The update could not be started.",
                  "cannot close " + utf8Of(installer) + ": " + std::strerror(errno));
    }
    auto started = start(installer, _request.download.installerArguments);
    if (!started) return fail("The update's installer could not be started.", started.error());
    const int status = started->waitFor(forever()).value_or(-1);
    if (status != 0) {
      return fail("The update's installer reported a failure.",
                  "installer status " + std::to_string(status), Aftermath::installerFailed);
    }
    (void)writeInstallResult(_request.resultFile, result(true));
    (void)start(_request.relaunch, {}, {}, _request.workingFolder);
    return 0;
  }

  // What a refused install leaves: the version in place as it was, started again; a tree that
  // could not be restored, left alone; whatever a failed installer program did; or the version in
  // place, unchanged and still running, so not started again.
  enum class Aftermath { unchanged, notRestored, installerFailed, stillRunning };

  // Records the failure for the program's next start, and starts the version in place again.
  int fail(const std::string& message, const std::string& detail,
           Aftermath aftermath = Aftermath::unchanged) {
    std::fprintf(stderr, "updater_install_helper: %s (%s)\n", message.c_str(), detail.c_str());
    InstallResult failed = result(false);
    failed.message = message;
    failed.detail = detail;
    failed.unchanged = aftermath == Aftermath::unchanged || aftermath == Aftermath::stillRunning;
    (void)writeInstallResult(_request.resultFile, failed);
    if (aftermath != Aftermath::notRestored && aftermath != Aftermath::stillRunning) {
      (void)start(_request.relaunch, {}, {}, _request.workingFolder);
    }
    return 1;
  }

  // The result names the request's release, so that the program knows which one it concerns.
  InstallResult result(bool succeeded) const {
    return {.succeeded = succeeded,
            .version = _request.releaseVersion,
            .fingerprint = _request.releaseFingerprint};
  }

  InstallRequest _request;
  std::optional<InstallLock> _lock;
  TreePaths _paths;
};

// Run at the user's logon after a swap that may have been cut off (tree_swap.h): puts the previous
// tree back when the installed one is missing.
int recover(const std::string& tree) {
  const TreePaths paths{detail::pathFromUtf8(tree)};
  std::string why;
  auto lock = InstallLock::tryAcquire(paths.lockFile(), why);
  if (!lock) {
    std::fprintf(stderr, "updater_install_helper: %s\n", why.c_str());
    return 1;
  }
  if (auto failed = recoverInterruptedSwap(paths)) {
    std::fprintf(stderr, "updater_install_helper: %s\n", failed->c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int runInstallHelper(const std::vector<std::string>& arguments) {
  letOversizedWritesFail();
  if (arguments.size() == 2 && arguments[0] == "--recover") return recover(arguments[1]);
  std::vector<std::string> rest(arguments);
  std::optional<std::intptr_t> inheritedLock;
  if (rest.size() >= 2 && rest[0] == "--lock-fd") {
    inheritedLock = static_cast<std::intptr_t>(std::atoll(rest[1].c_str()));
    rest.erase(rest.begin(), rest.begin() + 2);
  }
  auto request = parseArguments(rest);
  if (!request) {
    std::fprintf(stderr, "updater_install_helper: %s\n", request.error().c_str());
    return 2;
  }
  std::vector<std::intptr_t> handedDown{request->waitFor};
  if (inheritedLock) handedDown.push_back(*inheritedLock);
  auto relocated = continueOutsideTree(request->installedTree, request->resultFile.parent_path(),
                                       arguments, handedDown);
  // Going on in place is safe: the swap then fails, naming the file in use, and changes nothing.
  if (!relocated) std::fprintf(stderr, "updater_install_helper: %s\n", relocated.error().c_str());
  if (relocated && *relocated == Relocation::continuedElsewhere) return 0;
  return Helper(std::move(*request)).run(inheritedLock);
}

}  // namespace updater::install
