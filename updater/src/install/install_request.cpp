/*
 * Carries an update from the program to the install helper, and the outcome back. An offer and its
 * file become a request, which startInstallHelper passes on as arguments once the surroundings are
 * checked and the lock is taken; parseArguments reads them back. verifyDownload holds the open
 * file to the request's length and signature. The outcome travels as a small text file that is
 * removed when it is read. Two pairs must change together: toArguments with parseArguments, and
 * writeInstallResult with takeInstallResult.
 */
#include "updater/install/install_request.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string_view>
#include <tuple>

#include "foundation/files.h"
#include "install/install_files.h"
#include "system/child_process.h"
#include "system/parse_number.h"
#include "system/private_folder.h"
#include "system/utf8_path.h"
#include "updater/encoding.h"
#include "updater/install/install_lock.h"
#include "updater/install/tree_swap.h"
#include "updater/signature.h"

namespace updater::install {
namespace {

using detail::parseNumber;
using detail::pathFromUtf8;
using detail::utf8Of;

// A process id or descriptor (ints on POSIX), or a handle handed down on Windows, whose values fit
// 32 bits too.
std::optional<std::intptr_t> reference(std::string_view text, std::intptr_t least) {
  // Parsing as 32 bits refuses 2147483648 and above. `least` is 1 for a process, because 0 stands
  // for none, and 0 for a descriptor.
  auto number = parseNumber<std::int32_t>(text);
  if (!number || *number < least) return std::nullopt;
  return *number;
}

// Zero is refused along with text that is not a number and values above kLongestTimeout.
std::optional<std::chrono::seconds> timeout(std::string_view text) {
  auto seconds = parseNumber<std::uint32_t>(text);
  if (!seconds || *seconds == 0 || *seconds > kLongestTimeout.count()) return std::nullopt;
  return std::chrono::seconds(*seconds);
}

}  // namespace

// The type must match exactly; whatever is not listed here, an empty type included, is taken for
// an archive.
ReleaseKind releaseKindOf(const Download& download) {
  for (std::string_view type :
       {"application/x-executable", "application/vnd.microsoft.portable-executable",
        "application/x-msdownload", "application/x-msi"}) {
    if (download.type == type) return ReleaseKind::installerProgram;
  }
  return ReleaseKind::archive;
}

// Fills in only what the offer and the file tell. The caller still has to set the installed tree,
// the program to relaunch and the trusted keys, without which parseArguments refuses the request.
InstallRequest requestFor(const UpdateOffer& offer, const std::filesystem::path& file) {
  InstallRequest request;
  request.file = file;
  request.download = offer.download;
  if (offer.delta) {
    // The file is the delta: it is verified as such, and rebuilds the release's tree.
    request.download.length = offer.delta->length;
    // Length and signature must be replaced together, because verifyDownload checks both against
    // the one file. The type and the installed size still describe the release.
    request.download.signature = offer.delta->signature;
    request.deltaFrom = offer.delta->from;
  }
  request.releaseVersion = offer.release.version.text();
  request.releaseFingerprint = releaseFingerprint(offer);
  return request;
}

// Each option is followed by exactly one value, since parseArguments reads in pairs. Unset
// optional fields are left out and so read back as their defaults; lists repeat their option once
// for each element, in order.
std::vector<std::string> toArguments(const InstallRequest& r) {
  std::vector<std::string> args{"--file",           utf8Of(r.file),
                                "--length",         std::to_string(r.download.length),
                                "--signature",      toBase64(r.download.signature),
                                "--type",           r.download.type,
                                "--installed",      utf8Of(r.installedTree),
                                "--relaunch",       utf8Of(r.relaunch),
                                "--result",         utf8Of(r.resultFile),
                                "--health-timeout", std::to_string(r.healthTimeout.count()),
                                "--exit-timeout",   std::to_string(r.exitTimeout.count())};
  if (r.waitFor != 0) args.insert(args.end(), {"--wait-for", std::to_string(r.waitFor)});
  if (r.inheritedLock) args.insert(args.end(), {"--lock-fd", std::to_string(*r.inheritedLock)});
  if (!r.workingFolder.empty()) {
    args.emplace_back("--working-folder");
    args.push_back(utf8Of(r.workingFolder));
  }
  if (r.download.installedSize) {
    args.emplace_back("--installed-size");
    args.push_back(std::to_string(*r.download.installedSize));
  }
  for (const PublicKey& key : r.trustedKeys) {
    args.emplace_back("--key");
    args.push_back(toHex(key));
  }
  for (const std::string& argument : r.download.installerArguments) {
    args.emplace_back("--installer-argument");
    args.push_back(argument);
  }
  // The fingerprint goes along only with a version: the two together identify the release.
  if (!r.releaseVersion.empty()) {
    args.insert(args.end(), {"--release-version", r.releaseVersion, "--release-fingerprint",
                             r.releaseFingerprint});
  }
  if (r.deltaFrom) args.insert(args.end(), {"--delta-from", r.deltaFrom->text()});
  return args;
}

// Starts from a default request and overwrites it option by option. A repeated option replaces the
// earlier value, except --key and --installer-argument, which add to their lists.
Expected<InstallRequest, std::string> parseArguments(const std::vector<std::string>& args) {
  InstallRequest r;
  for (std::size_t i = 0; i < args.size(); i += 2) {
    // Options sit at even positions: with five arguments, the one at index 4 has no value and is
    // refused.
    if (i + 1 >= args.size()) return "option " + args[i] + " has no value";
    const std::string& name = args[i];
    const std::string& value = args[i + 1];
    // What a value must be, when it is not.
    std::optional<std::string> expected;
    if (name == "--file") {
      r.file = pathFromUtf8(value);
    } else if (name == "--length") {
      // Text that is not a number becomes 0, so one test refuses both that and a real 0.
      r.download.length = parseNumber<std::uint64_t>(value).value_or(0);
      if (r.download.length == 0) expected = "a number of bytes above 0";
    } else if (name == "--installed-size") {
      // Unlike --length, a size of 0 is accepted here.
      r.download.installedSize = parseNumber<std::uint64_t>(value);
      if (!r.download.installedSize) expected = "a number of bytes";
    } else if (name == "--signature") {
      auto signature = fixedFromBase64<std::tuple_size_v<Signature>>(value);
      if (!signature) expected = "64 bytes of base64";
      r.download.signature = signature.value_or(Signature{});
    } else if (name == "--type") {
      r.download.type = value;
    } else if (name == "--installed") {
      r.installedTree = pathFromUtf8(value);
    } else if (name == "--relaunch") {
      r.relaunch = pathFromUtf8(value);
    } else if (name == "--result") {
      r.resultFile = pathFromUtf8(value);
    } else if (name == "--working-folder") {
      r.workingFolder = pathFromUtf8(value);
    } else if (name == "--wait-for") {
      r.waitFor = reference(value, 1).value_or(0);
      if (r.waitFor == 0) expected = "a process reference from 1 to 2147483647";
    } else if (name == "--lock-fd") {
      r.inheritedLock = reference(value, 0);
      if (!r.inheritedLock) expected = "a descriptor from 0 to 2147483647";
    } else if (name == "--health-timeout" || name == "--exit-timeout") {
      // Both timeouts share one range check; the conditional below picks the field that is
      // assigned.
      auto seconds = timeout(value);
      if (!seconds)
        expected = "a number of seconds from 1 to " + std::to_string(kLongestTimeout.count());
      (name == "--health-timeout" ? r.healthTimeout : r.exitTimeout) =
          seconds.value_or(std::chrono::seconds(0));
    } else if (name == "--key") {
      auto key = fixedFromHex<std::tuple_size_v<PublicKey>>(value);
      if (!key) expected = "64 hex digits";
      // An unreadable key is pushed as well, but `expected` is then set and the whole request is
      // dropped below.
      r.trustedKeys.push_back(key.value_or(PublicKey{}));
    } else if (name == "--installer-argument") {
      r.download.installerArguments.push_back(value);
    } else if (name == "--release-version") {
      r.releaseVersion = value;
    } else if (name == "--release-fingerprint") {
      r.releaseFingerprint = value;
    } else if (name == "--delta-from") {
      r.deltaFrom = Version::parse(value);
      if (!r.deltaFrom) expected = "a version";
    } else {
      // Unknown options are refused, not skipped, so the program must not pass an option that its
      // helper does not know yet.
      return "unknown option " + name;
    }
    if (expected) {
      // NOLINTNEXTLINE(performance-inefficient-string-concatenation): it returns, so runs once
      return name + " " + value + " is not " + *expected;
    }
  }
  // An option that was never given leaves its field empty or zero, which is how it is noticed
  // here.
  if (r.file.empty() || r.installedTree.empty() || r.relaunch.empty() || r.trustedKeys.empty() ||
      r.download.length == 0) {
    return std::string("--file, --length, --installed, --relaunch and --key are required");
  }
  // The helper is started in the result file's folder, so a relative path would point somewhere
  // else than it did in the program.
  if (!r.installedTree.is_absolute() || !r.relaunch.is_absolute())
    return std::string("--installed and --relaunch must be absolute paths");
  if (r.deltaFrom &&
      (!Version::parse(r.releaseVersion) || releaseKindOf(r.download) != ReleaseKind::archive)) {
    return std::string("--delta-from needs the --release-version it leads to, and an archive");
  }
  return r;
}

namespace {

// One line each: a break in a message would shift every line after it.
std::string oneLine(std::string text) {
  // Each break character becomes one space, so "a\r\nb" ends up with two spaces between the
  // letters.
  std::ranges::replace_if(
      text, [](char c) { return c == '\n' || c == '\r'; }, ' ');
  return text;
}

}  // namespace

// Status, message and detail come first, one line each, as earlier helpers wrote them; what
// later helpers add follows as key=value lines, which earlier programs do not read. A failure is
// the release's unless a `cause=this-computer` line says otherwise, as earlier helpers meant it.
std::optional<std::string> writeInstallResult(const std::filesystem::path& file,
                                              const InstallResult& result) {
  // The first three lines are found by position, so an empty message or detail still gets its
  // line; key=value lines start at the fourth.
  std::string text = result.succeeded ? "succeeded\n" : "failed\n";
  text += oneLine(result.message) + "\n" + oneLine(result.detail) + "\n";
  if (result.unchanged) text += "unchanged=yes\n";
  if (!result.succeeded && result.cause == FailureCause::thisComputer) {
    text += "cause=this-computer\n";
  }
  if (!result.version.empty()) {
    text += "version=" + oneLine(result.version) + "\nfingerprint=" + oneLine(result.fingerprint) +
            "\n";
  }
  return detail::writePrivateFile(file, text);
}

// Gives nothing when the file is absent or cannot be read.
std::optional<InstallResult> takeInstallResult(const std::filesystem::path& file) {
  auto content = foundation::readWholeFile(file);
  if (!content || !content->exists) return std::nullopt;
  std::error_code ignored;
  // Removed before it is parsed, so that an outcome is normally reported once. A failed removal is
  // ignored and the result is still returned.
  std::filesystem::remove(file, ignored);
  std::istringstream lines(content->bytes);
  std::string status;
  InstallResult result;
  std::getline(lines, status);
  std::getline(lines, result.message);
  std::getline(lines, result.detail);
  // Anything but the exact word counts as a failure, so an empty or cut-off first line does too.
  result.succeeded = status == "succeeded";
  // Unknown lines are passed over, which lets later helpers add more. The substr offsets are the
  // lengths of the prefixes: "version=2.1" gives "2.1".
  for (std::string line; std::getline(lines, line);) {
    if (line == "unchanged=yes") result.unchanged = true;
    if (line == "cause=this-computer") result.cause = FailureCause::thisComputer;
    if (line.starts_with("version=")) result.version = line.substr(8);
    if (line.starts_with("fingerprint=")) result.fingerprint = line.substr(12);
  }
  return result;
}

std::optional<std::string> reportStart(const std::filesystem::path& marker) {
  std::ofstream file(marker, std::ios::binary | std::ios::trunc);
  // The explicit flush brings a write error, such as a full disk, to light here; the destructor
  // would swallow it.
  if (!(file << "started\n") || !file.flush()) {
    return "cannot create " + utf8Of(marker);
  }
  return std::nullopt;
}

// Checks the open descriptor and uses the path only in messages, so the answer holds for that open
// file even if the path comes to name another one. The caller should go on using the same
// descriptor.
std::optional<std::string> verifyDownload(const InstallRequest& request, int fd) {
  auto size = sizeOfRegularFile(fd);
  if (!size) return utf8Of(request.file) + ": " + size.error();
  // Compared first, as it costs far less than a digest of the whole file and gives a clearer
  // reason.
  if (*size != request.download.length) {
    return "the file has " + std::to_string(*size) + " bytes, the feed declares " +
           std::to_string(request.download.length);
  }
  auto digest = digestOfOpenFile(fd);
  if (!digest) return utf8Of(request.file) + ": " + digest.error();
  if (!verifyDigest(SignedContent::download, *digest, request.download.signature,
                    request.trustedKeys)) {
    return std::string("the file's signature does not match under any trusted key");
  }
  return std::nullopt;
}

std::optional<std::string> startInstallHelper(const std::filesystem::path& helper,
                                              const InstallRequest& request) {
  // A copy run from where it was built has no helper beside it (nor an installed tree to replace).
  if (auto missing = cannotRun(helper)) {
    return "this copy of the program cannot update itself: the install helper " + utf8Of(helper) +
           " is missing (" + *missing + "); updates install into an installed copy";
  }
  // The new tree, the lock and the previous tree all go beside the installed one.
  const std::filesystem::path parent = request.installedTree.parent_path();
  if (auto refused = cannotWriteIn(parent)) {
    return "this copy of the program is installed in " + utf8Of(request.installedTree) +
           ", beside which this user cannot write (" + *refused +
           "); a copy installed for the whole system is updated by the system's package manager";
  }
  // This folder has to exist before the start below, because it becomes the helper's working
  // folder.
  if (auto failed = detail::ensurePrivateFolder(request.resultFile.parent_path())) return failed;
  std::string why;
  // Taken before the helper starts, so that an install already holding the lock is reported to the
  // caller through `why`.
  auto lock = InstallLock::tryAcquire(TreePaths{request.installedTree}.lockFile(), why);
  if (!lock) return why;
  // A copy, because the request is const and the lock's reference concerns this one child only.
  InstallRequest handedDown = request;
  handedDown.inheritedLock = lock->referenceForChild();
  std::vector<std::intptr_t> inherited;
  // The number in the arguments is of use only if the reference itself is inherited, so it has to
  // be in both places.
  if (handedDown.inheritedLock) inherited.push_back(*handedDown.inheritedLock);
  // The helper inherits the lock and a reference to this process, and runs in a session of its
  // own, so that it outlives the program and its terminal. It starts in the folder of the result
  // file (the user's cache), never inside the tree it replaces: Windows does not rename a folder
  // that is a process's working folder.
  auto started = detail::ChildProcess::start(helper, toArguments(handedDown),
                                             {.inherit = inherited,
                                              .processReferences = {request.waitFor},
                                              .workingFolder = request.resultFile.parent_path(),
                                              .detached = true});
  if (!started) return started.error();
  // Success means only that the helper was started; how the install went is told later through the
  // result file.
  return std::nullopt;
}

}  // namespace updater::install
