/*
 * Makes a delta by loading both archives, describing each entry of the new tree in terms of the
 * old one, and joining the compressed pieces behind a manifest. Checking goes the other way: the
 * new archive is rebuilt from the old files and the delta into a temporary file, read back under
 * the same rules and compared with the real one. Both directions load archives through the same
 * helper, which turns read errors into a Failure.
 */
#include "release_delta.h"

#include <fcntl.h>

#include <cstdio>
#include <map>
#include <memory>

#include "command_line.h"
#include "files.h"
#include "updater/install/archive_delta.h"

namespace publisher {
namespace {

using updater::install::ArchiveContents;
using updater::install::DeltaEntry;
using updater::install::DeltaSource;
using updater::install::EntryKind;

ArchiveContents contentsOf(const std::filesystem::path& file, updater::install::NameRules rules) {
  const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) throw Failure(describeErrno(file, "cannot open"));
  auto contents = updater::install::readArchiveContents(fd.get(), rules);
  if (!contents) throw Failure(file.string() + ": " + contents.error());
  return std::move(contents).value();
}

// One file of the new tree: the same as an old file, a patch of the old file at its path, or new.
DeltaEntry fileEntry(const updater::install::ArchiveEntry& entry, const std::string& content,
                     const ArchiveContents& old,
                     const std::map<updater::Digest, std::string>& oldByDigest,
                     std::string& payloads) {
  // The entry is copied, so its size can be set from the content actually read without touching
  // the caller's archive.
  DeltaEntry item{.entry = entry, .digest = updater::digestOf(content)};
  item.entry.size = content.size();
  // Looking up by digest first means that an unchanged, moved or copied file costs no payload at
  // all; only the path of an old file with that content is recorded.
  if (const auto same = oldByDigest.find(item.digest); same != oldByDigest.end()) {
    // The old file at the same path first, when it is the same: the usual case.
    const auto here = old.files.find(entry.path);
    const bool unchanged = here != old.files.end() && here->second == content;
    item.source = DeltaSource::same;
    item.oldPath = unchanged ? entry.path : same->second;
    return item;
  }
  // Compressing against an empty base gives the standalone form, which is the size a patch has to
  // beat.
  std::string payload = updater::install::compressAgainst({}, content);
  item.source = DeltaSource::fresh;
  if (const auto earlier = old.files.find(entry.path); earlier != old.files.end()) {
    std::string patch = updater::install::compressAgainst(earlier->second, content);
    // On a tie the standalone form stays, since it does not depend on an old file. If it takes 900
    // bytes and the patch 120, the patch is taken, along with the size and digest of the old
    // content it was made against.
    if (patch.size() < payload.size()) {
      payload = std::move(patch);
      item.source = DeltaSource::patch;
      item.oldPath = entry.path;
      item.oldSize = earlier->second.size();
      item.oldDigest = updater::digestOf(earlier->second);
    }
  }
  item.payloadSize = payload.size();
  // An item records the length of its payload but no offset, so payloads must be appended in the
  // same order as the entries go into the manifest.
  payloads += payload;
  return item;
}

struct TemporaryFileRelease {
  // Closing a file made by std::tmpfile also deletes it, so the rebuilt archive leaves nothing
  // behind on any way out.
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

bool deltasSupported() {
  return true;
}

std::string makeDelta(const ReleaseArchive& from, const ReleaseArchive& to,
                      updater::install::NameRules rules) {
  const ArchiveContents old = contentsOf(from.file, rules);
  const ArchiveContents fresh = contentsOf(to.file, rules);
  std::map<updater::Digest, std::string> oldByDigest;
  // emplace keeps the first path when several old files have the same content; any of them would
  // serve as the source.
  for (const auto& [path, content] : old.files)
    oldByDigest.emplace(updater::digestOf(content), path);

  updater::install::DeltaManifest manifest{.from = from.version, .to = to.version};
  std::string payloads;
  for (const updater::install::ArchiveEntry& entry : fresh.entries) {
    if (entry.kind == EntryKind::file) {
      manifest.entries.push_back(
          fileEntry(entry, fresh.files.at(entry.path), old, oldByDigest, payloads));
    } else {
      manifest.entries.push_back(DeltaEntry{.entry = entry});
    }
  }
  for (const updater::install::ArchiveEntry& entry : old.entries) {
    const auto kept = [&](const updater::install::ArchiveEntry& e) { return e.path == entry.path; };
    // Only paths are compared, so a path that changes its kind, say from file to folder, is not
    // listed as removed.
    if (std::none_of(fresh.entries.begin(), fresh.entries.end(), kept)) {
      manifest.removed.push_back(entry.path);
    }
  }
  return updater::install::formatDeltaManifest(manifest) + payloads;
}

// Trouble with the delta itself comes back as text, while a release archive that cannot be read
// throws Failure, as in makeDelta. An empty result means the trees match.
std::optional<std::string> checkDelta(const std::filesystem::path& delta,
                                      const ReleaseArchive& from, const ReleaseArchive& to,
                                      updater::install::NameRules rules) {
  const ArchiveContents old = contentsOf(from.file, rules);
  const FileDescriptor deltaFd(::open(delta.c_str(), O_RDONLY | O_CLOEXEC));
  if (!deltaFd) return describeErrno(delta, "cannot open");
  const std::unique_ptr<std::FILE, TemporaryFileRelease> rebuilt(std::tmpfile());
  if (!rebuilt) return std::string("cannot make a temporary file to rebuild the release in");
  if (auto refused = updater::install::rebuildArchive(
          deltaFd.get(), updater::install::oldFilesOf(old),
          {.from = from.version, .to = to.version, .program = std::nullopt, .limit = {}},
          fileno(rebuilt.get()))) {
    return refused;
  }
  auto made = updater::install::readArchiveContents(fileno(rebuilt.get()), rules);
  if (!made) return "the rebuilt release is refused: " + made.error();
  if (auto differs = updater::install::treeDifference(contentsOf(to.file, rules), *made)) {
    return "the rebuilt release is not " + to.file.filename().string() + ": " + *differs;
  }
  return std::nullopt;
}

}  // namespace publisher
