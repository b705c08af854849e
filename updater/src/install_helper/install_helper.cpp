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
#include "install/uninstall_entry.h"
#include "install_helper/delta_install.h"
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

void say(const std::string& text) {
  std::fprintf(stderr, "updater_install_helper: %s\n", text.c_str());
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

// One install, from the request to its result. Every way out writes the result file and, unless
// the program never exited or the tree could not be restored, starts the version in place again:
// also an exception from anywhere in it (fail() and run()'s catch-all).
class Helper {
 public:
  explicit Helper(InstallRequest request)
      : _request(std::move(request)), _paths{_request.installedTree} {}

  int run() noexcept {
    try {
      return install();
    } catch (const std::exception& error) {
      return failUnexpectedly(error.what());
    } catch (...) {
      return failUnexpectedly("an exception of unknown type");
    }
  }

 private:
  // What a refused install leaves: the version in place as it was, started again; a tree that
  // could not be restored, left alone; whatever a failed installer program did; or the version in
  // place, unchanged and still running, so not started again.
  enum class Aftermath { unchanged, notRestored, installerFailed, stillRunning };

  // Waits for the program to exit, takes the install lock (through what the program handed down,
  // when it did) and installs.
  int install() {
    if (_request.waitFor != 0 &&
        !detail::waitForProcessExit(_request.waitFor, _request.exitTimeout)) {
      // Nothing is replaced under a running program, nor is a second copy started.
      return fail("The update was not installed: the program did not exit.",
                  "the program was still running " + std::to_string(_request.exitTimeout.count()) +
                      " s after it handed the update over",
                  FailureCause::thisComputer, Aftermath::stillRunning);
    }
    _programExited = true;
    std::string why;
    auto lock = _request.inheritedLock ? InstallLock::adoptInherited(*_request.inheritedLock, why)
                                       : InstallLock::tryAcquire(_paths.lockFile(), why);
    if (!lock && why != InstallLock::kHeldByAnother) {
      return fail("The update could not be installed.", why, FailureCause::thisComputer);
    }
    if (!lock) {
      // The install that holds the lock reports and starts the program itself.
      say(why);
      InstallResult busy = result(false);
      busy.message = "Another copy is installing an update already.";
      busy.detail = why;
      busy.cause = FailureCause::thisComputer;
      (void)writeInstallResult(_request.resultFile, busy);
      return 1;
    }
    _lock.emplace(std::move(*lock));
    removeLeftovers(_paths);
    // Opened once: what is verified is this open file, and only it is used afterwards.
    auto download = detail::openPinnedFile(_request.file);
    if (!download) {
      return fail("The update could not be verified and was not installed.", download.error(),
                  FailureCause::thisComputer);
    }
    if (releaseKindOf(_request.download) == ReleaseKind::installerProgram) {
      return runInstaller(download->get());
    }
    // The program verified the same file before it handed it over: a mismatch now is this
    // computer's doing (a damaged disk, another program), not the release's.
    if (auto rejected = verifyDownload(_request, download->get())) {
      return fail("The update could not be verified and was not installed.", *rejected,
                  FailureCause::thisComputer);
    }
    faultPoint("after-verify");
    return installArchive(download->get());
  }

  int installArchive(int download) {
    // A delta is rebuilt into the release's archive first, which then goes the way of any other.
    // The program tried it before it handed it over, so a failure now is this computer's: the
    // installed tree changed meanwhile, and the next check falls back to the whole archive.
    std::optional<foundation::FileDescriptor> rebuilt;
    if (_request.deltaFrom) {
      auto made = rebuildFromDelta(download, deltaTarget(), _request.resultFile.parent_path());
      if (!made) {
        return fail(
            "The update could not be applied to the installed version; nothing was "
            "changed.",
            made.error(), FailureCause::thisComputer);
      }
      rebuilt.emplace(std::move(*made));
    }
    if (auto failed = makeStagingTree(_paths, _staging.emplace())) {
      _staging.reset();
      return fail("The update could not be unpacked on this computer.", *failed,
                  FailureCause::thisComputer);
    }
    if (auto failed = unpackArchive(rebuilt ? rebuilt->get() : download, *_staging,
                                    _request.download.installedSize)) {
      return fail("The update could not be unpacked; nothing was changed.", failed->reason,
                  rebuilt ? FailureCause::thisComputer : failed->cause);
    }
    faultPoint("after-unpack");
    return putInPlaceAndStart();
  }

  DeltaTarget deltaTarget() const {
    const auto limit = _request.download.installedSize;
    return {.tree = _request.installedTree,
            .program = _request.relaunch,
            .from = *_request.deltaFrom,
            .to = Version::parse(_request.releaseVersion).value(),  // checked with the request
            .limit = limit ? SizeLimit{*limit, "the size the feed declares for the release"}
                           : SizeLimit{}};
  }

  // Swaps the tree unpacked into _staging in and starts it; keeps it once it reports its start,
  // else puts the previous tree back.
  int putInPlaceAndStart() {
    // Whatever the release holds, a folder with other things in it is never replaced.
    if (auto foreign = entryNotInRelease(_paths, *_staging)) {
      return fail("The update was not installed: the program's folder also holds other files.",
                  utf8Of(_paths.installed) + " holds " + utf8Of(foreign->filename()) +
                      ", which the release does not have, and updating replaces the whole "
                      "folder; install the program into a folder of its own",
                  FailureCause::thisComputer);
    }
    if (auto failed = swapIn(_paths, *_staging)) {
      return fail("The update could not be put in place; nothing was changed.", *failed,
                  FailureCause::thisComputer);
    }
    _swapped = true;
    _staging.reset();
    faultPoint("after-swap");

    std::error_code ignored;
    std::filesystem::remove(_paths.healthMarker(), ignored);
    auto started =
        start(_request.relaunch, {}, {{kHealthMarkerVariable, utf8Of(_paths.healthMarker())}},
              _request.workingFolder);
    StartOutcome outcome = StartOutcome::exited;
    if (started) {
      _started.emplace(std::move(*started));
      outcome = awaitHealthyStart(*_started, _paths.healthMarker(), _request.healthTimeout);
    }
    std::filesystem::remove(_paths.healthMarker(), ignored);
    // Only a program still running is ended; one that has exited is gone, its id free for reuse.
    if (outcome != StartOutcome::silent) _started.reset();
    if (outcome == StartOutcome::reported) {
      commit(_paths);
      _swapped = false;
      recordInstalledVersion(_paths.installed, _request.releaseVersion);
      (void)writeInstallResult(_request.resultFile, result(true));
      return 0;
    }
    // A program that said nothing on a machine too busy to run it in time may be sound: that
    // start says nothing about the release.
    const bool busy = outcome == StartOutcome::silent && machineIsOverloaded();
    const std::string why = !started ? "the new version could not be started: " + started.error()
                            : outcome == StartOutcome::exited
                                ? std::string("the new version ended before it had started")
                                : "the new version did not report its start in " +
                                      std::to_string(_request.healthTimeout.count()) + " s" +
                                      (busy ? " on a computer too busy to run it in time" : "");
    return fail("The new version did not start; the previous version was restored.", why,
                busy ? FailureCause::thisComputer : FailureCause::release);
  }

  // Only the verified bytes run, as the owner's program, with exactly the feed's arguments: they
  // are copied into a folder only this process writes to, and the copy is what is verified and run.
  int runInstaller(int download) {
    if (auto failed = makeStagingTree(_paths, _staging.emplace())) {
      _staging.reset();
      return fail("The update could not be started.", *failed, FailureCause::thisComputer);
    }
    const int status = runCopiedInstaller(download, *_staging / _request.file.filename());
    // Again once the copy is closed: Windows removes no file that is open.
    removeStaging();
    return status;
  }

  int runCopiedInstaller(int download, const std::filesystem::path& installer) {
    auto copy = createPrivateProgram(installer);
    if (!copy)
      return fail("The update could not be started.", copy.error(), FailureCause::thisComputer);
    if (auto failed = copyFile(download, copy->get())) {
      return fail("The update could not be started.", utf8Of(installer) + ": " + *failed,
                  FailureCause::thisComputer);
    }
    if (auto rejected = verifyDownload(_request, copy->get())) {
      return fail("The update could not be verified and was not installed.", *rejected,
                  FailureCause::thisComputer);
    }
    faultPoint("after-verify");
    // A file still open for writing cannot be run.
    if (!copy->close()) {
      return fail("The update could not be started.",
                  "cannot close " + utf8Of(installer) + ": " + std::strerror(errno),
                  FailureCause::thisComputer);
    }
    auto started = start(installer, _request.download.installerArguments);
    if (!started) {
      return fail("The update's installer could not be started.", started.error(),
                  FailureCause::thisComputer);
    }
    const int status = started->waitFor(forever()).value_or(-1);
    if (status != 0) {
      return fail("The update's installer reported a failure.",
                  "installer status " + std::to_string(status), FailureCause::release,
                  Aftermath::installerFailed);
    }
    (void)writeInstallResult(_request.resultFile, result(true));
    (void)start(_request.relaunch, {}, {}, _request.workingFolder);
    return 0;
  }

  // An exception: whatever it cut short is undone as far as it can be, and reported.
  int failUnexpectedly(const std::string& what) noexcept {
    try {
      const std::string detail = "the install helper stopped on an unexpected error: " + what;
      if (!_programExited) {
        return fail("The update was not installed.", detail, FailureCause::thisComputer,
                    Aftermath::stillRunning);
      }
      return fail("The update could not be installed.", detail, FailureCause::thisComputer);
    } catch (...) {
      return fail("The update could not be installed.", "", FailureCause::thisComputer);
    }
  }

  // Undoes what the install had done (the staging tree, a swapped-in tree and the program started
  // from it), records the failure for the program's next start, and starts the version in place
  // again. Never throws: every step is tried whatever the one before did.
  int fail(const std::string& message, const std::string& detail, FailureCause cause,
           Aftermath aftermath = Aftermath::unchanged) noexcept {
    try {
      if (_started) _started->kill();
      _started.reset();
      std::string why = detail;
      if (_swapped) {
        if (auto failed = rollBack(_paths)) {
          why += "; the previous version could not be restored: " + *failed;
          aftermath = Aftermath::notRestored;
        }
        _swapped = false;
      }
      removeStaging();
      say(message + " (" + why + ")");
      InstallResult failed = result(false);
      failed.message = aftermath == Aftermath::notRestored
                           ? "The update failed, and the previous version could not be restored."
                           : message;
      failed.detail = why;
      failed.cause = cause;
      failed.unchanged = aftermath == Aftermath::unchanged || aftermath == Aftermath::stillRunning;
      (void)writeInstallResult(_request.resultFile, failed);
    } catch (...) {
      say("cannot report the failure: " + message);
    }
    try {
      if (aftermath != Aftermath::notRestored && aftermath != Aftermath::stillRunning) {
        (void)start(_request.relaunch, {}, {}, _request.workingFolder);
      }
    } catch (...) {
      say("cannot start the program again");
    }
    return 1;
  }

  void removeStaging() {
    if (!_staging) return;
    std::error_code error;
    std::filesystem::remove_all(*_staging, error);
    if (!error) _staging.reset();
  }

  // The result names the request's release, so that the program knows which one it concerns.
  InstallResult result(bool succeeded) const {
    return {.succeeded = succeeded,
            .version = _request.releaseVersion,
            .fingerprint = _request.releaseFingerprint};
  }

  InstallRequest _request;
  TreePaths _paths;
  std::optional<InstallLock> _lock;
  // What an install in progress has to undo when it stops early.
  bool _programExited = false;
  std::optional<std::filesystem::path> _staging;
  bool _swapped = false;
  std::optional<detail::ChildProcess> _started;
};

// Run at the user's logon after a swap that may have been cut off (tree_swap.h): puts the previous
// tree back when the installed one is missing.
int recover(const std::string& tree) {
  const TreePaths paths{detail::pathFromUtf8(tree)};
  std::string why;
  auto lock = InstallLock::tryAcquire(paths.lockFile(), why);
  if (!lock) {
    say(why);
    return 1;
  }
  if (auto failed = recoverInterruptedSwap(paths)) {
    say(*failed);
    return 1;
  }
  return 0;
}

// Windows: continues from a copy outside the tree when this one runs inside it. Going on in place
// is safe when that cannot be done: the swap then fails, naming the file in use, and changes
// nothing.
bool continuedElsewhere(const InstallRequest& request, const std::vector<std::string>& arguments) {
  std::vector<std::intptr_t> handedDown;
  if (request.waitFor != 0) handedDown.push_back(request.waitFor);
  if (request.inheritedLock) handedDown.push_back(*request.inheritedLock);
  try {
    auto relocated = continueOutsideTree(request.installedTree, request.resultFile.parent_path(),
                                         arguments, handedDown);
    if (!relocated) say(relocated.error());
    return relocated && *relocated == Relocation::continuedElsewhere;
  } catch (const std::exception& error) {
    say(std::string("cannot continue outside the tree: ") + error.what());
    return false;
  }
}

}  // namespace

int runInstallHelper(const std::vector<std::string>& arguments) {
  letOversizedWritesFail();
  std::optional<InstallRequest> request;
  try {
    if (arguments.size() == 2 && arguments[0] == "--recover") return recover(arguments[1]);
    if (!arguments.empty() && arguments[0] == "--check-delta") return checkDeltaCommand(arguments);
    auto parsed = parseArguments(arguments);
    if (!parsed) {
      say(parsed.error());
      return 2;
    }
    if (continuedElsewhere(*parsed, arguments)) return 0;
    request.emplace(std::move(*parsed));
  } catch (const std::exception& error) {
    // Without a request there is neither a result file to write nor a program to start.
    say(std::string("unexpected error: ") + error.what());
    return 3;
  }
  return Helper(std::move(*request)).run();
}

}  // namespace updater::install
