#pragma once

// What the program hands the install helper: the verified download and where it goes, as a
// command line (never through a shell). The updater's windows start the helper; start with
// `InstallRequest`, `toArguments` and `parseArguments`.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "updater/expected.h"
#include "updater/feed.h"
#include "updater/install/failure_cause.h"
#include "updater/release_selection.h"

namespace updater::install {

// A release is either an archive of the installed tree, unpacked and swapped in, or an installer
// program, run with the feed's arguments. The download's media type says which.
enum class ReleaseKind { archive, installerProgram };
ReleaseKind releaseKindOf(const Download& download);

// The environment variable that names the file in which a program started by the install helper
// says that it has started (docs/updater.md, install protocol).
inline constexpr const char* kHealthMarkerVariable = "UPDATER_HEALTH_MARKER";

// Says that the program has started, by creating the marker file the install helper named. A plain
// file created in one step rather than written atomically: only its existence counts, and a
// program stopped meanwhile then leaves nothing beside the tree but the marker, which the helper
// removes. Returns why it could not be created.
[[nodiscard]] std::optional<std::string> reportStart(const std::filesystem::path& marker);

// Everything the install helper needs, handed over on its command line (never through a shell).
struct InstallRequest {
  std::filesystem::path file;  // the verified download
  Download download;           // length, signature, type and installer arguments
  std::vector<PublicKey> trustedKeys;
  std::filesystem::path installedTree;
  std::filesystem::path relaunch;       // the program to start once the install is done
  std::filesystem::path workingFolder;  // where it starts (empty: where the helper runs)
  std::filesystem::path resultFile;     // where the helper writes how the install went
  // The running program, which must exit first: its process id on POSIX, on Windows a handle to
  // it that the helper inherits. 0 when there is none to wait for (a helper started by hand).
  std::intptr_t waitFor = 0;
  // The install lock, held by the program and handed down to the helper (the descriptor's number
  // on POSIX), when it was; otherwise the helper takes it itself.
  std::optional<std::intptr_t> inheritedLock;
  // Both at least a second and at most kLongestTimeout.
  std::chrono::seconds healthTimeout{60};
  // How long the program may take to exit once it has handed over (it closes its windows at once);
  // a program still running then is left alone and nothing is installed.
  std::chrono::seconds exitTimeout{120};
  // Which release this is (its version and releaseFingerprint()): the helper only hands them back
  // in its result, so that the program knows which release failed.
  std::string releaseVersion;
  std::string releaseFingerprint;
  // Set when `file` is a delta (archive_delta.h) that leads from this version, the one installed,
  // to releaseVersion: `download` then carries the delta's length and signature, and the release
  // archive's type and installed size.
  std::optional<Version> deltaFrom;
};

// A request for the verified `file` of `offer`: the download, or the delta the file is, and the
// release's version and fingerprint; the caller adds where it goes and who hands it over.
InstallRequest requestFor(const UpdateOffer& offer, const std::filesystem::path& file);

// The longest wait the helper accepts on its command line.
inline constexpr std::chrono::seconds kLongestTimeout{24 * 60 * 60};

std::vector<std::string> toArguments(const InstallRequest& request);
// Every value is checked whole: numbers are plain decimal and in range (no sign, space or trailing
// character), a process or lock reference is positive and fits the system's type, timeouts are
// between a second and kLongestTimeout. Says which option is wrong and why.
[[nodiscard]] Expected<InstallRequest, std::string> parseArguments(
    const std::vector<std::string>& arguments);

// How the last install went, as the helper leaves it for the program's next start.
struct InstallResult {
  bool succeeded = false;
  std::string message;  // for the user
  std::string detail;
  // A failure left the version that ran before in place, as it was.
  bool unchanged = false;
  // A result without it, from an earlier helper, blames the release, as those programs did.
  FailureCause cause = FailureCause::release;
  // The request's release, when it named one.
  std::string version;
  std::string fingerprint;
};
[[nodiscard]] std::optional<std::string> writeInstallResult(const std::filesystem::path& file,
                                                            const InstallResult& result);
// Reads and removes the result, if there is one.
std::optional<InstallResult> takeInstallResult(const std::filesystem::path& file);

// Verifies the request's file again (length and signature), read from `fd`: the open file that is
// then unpacked or copied, so that what was verified is what is used, whatever happens to the
// path meanwhile.
[[nodiscard]] std::optional<std::string> verifyDownload(const InstallRequest& request, int fd);

// Starts the install helper at `helper` with the install lock held and handed down to it, so that
// no second copy can start an install meanwhile. Returns why it could not start.
[[nodiscard]] std::optional<std::string> startInstallHelper(const std::filesystem::path& helper,
                                                            const InstallRequest& request);

}  // namespace updater::install
