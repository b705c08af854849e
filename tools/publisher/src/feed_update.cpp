#include "feed_update.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <string_view>
#include <system_error>

#include "command_line.h"
#include "file_digest.h"
#include "files.h"
#include "release_archive.h"
#include "release_delta.h"

namespace publisher {
namespace {

constexpr std::size_t kMaxReleaseNotesBytes = std::size_t{1024} * 1024;

struct FoundArchive {
  std::filesystem::path file;
  ArchiveName name;
};

std::vector<FoundArchive> findArchives(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::directory_iterator entries(folder, error);
  if (error) throw Failure(folder.string() + ": cannot read the folder: " + error.message());
  std::vector<FoundArchive> found;
  for (const auto& entry : entries) {
    const std::string fileName = entry.path().filename().string();
    if (!looksLikeArchive(fileName) || fileName.starts_with('.')) continue;
    found.push_back({entry.path(), parseArchiveName(fileName)});
  }
  // Folder order is arbitrary; sort so that the feed is the same for the same folder.
  std::sort(found.begin(), found.end(),
            [](const FoundArchive& a, const FoundArchive& b) { return a.file < b.file; });
  for (std::size_t i = 0; i < found.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      const ArchiveName& a = found[i].name;
      const ArchiveName& b = found[j].name;
      if (a.version == b.version && a.os == b.os && a.arch == b.arch) {
        throw Failure(found[i].file.string() + ": duplicate version " + a.version.text() + " for " +
                      a.os + "/" + a.arch + " (also " + found[j].file.string() + ")");
      }
    }
  }
  return found;
}

// File names of the pattern need no escaping except for characters outside it.
std::string urlOf(const std::string& prefix, const std::string& fileName) {
  std::string url = prefix;
  if (!url.ends_with('/')) url += '/';
  constexpr std::string_view kHex = "0123456789ABCDEF";
  for (const unsigned char c : fileName) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '+') {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

updater::Download describe(const FoundArchive& archive, const FeedSources& sources,
                           const updater::SecretKey& key, std::ostream& progressOut) {
  updater::Download download;
  download.installedSize = checkArchive(archive.file, archive.name.os);
  download.os = archive.name.os;
  download.arch = archive.name.arch;
  download.url = urlOf(sources.urlPrefix, archive.file.filename().string());
  download.type = archive.name.mediaType;
  download.signature = updater::signDigest(updater::SignedContent::download,
                                           digestFile(archive.file, progressOut), key);
  std::error_code error;
  download.length = std::filesystem::file_size(archive.file, error);
  if (error) throw Failure(archive.file.string() + ": cannot read: " + error.message());
  return download;
}

// Deltas go to Linux clients only: the others apply none (docs/updater.md, "Deltas").
bool takesDeltas(const ArchiveName& name) {
  return name.os == "linux";
}

// Makes, writes and signs the deltas to `archive` from the newest `count` earlier releases of the
// same product and platform in the folder, and lists them in its download.
void addDeltas(const FoundArchive& archive, const std::vector<FoundArchive>& all,
               const FeedSources& sources, const updater::SecretKey& key,
               updater::Download& download, std::vector<std::string>& added) {
  const ArchiveName& to = archive.name;
  std::vector<const FoundArchive*> earlier;
  for (const FoundArchive& other : all) {
    const ArchiveName& from = other.name;
    if (from.product == to.product && from.os == to.os && from.arch == to.arch &&
        from.version < to.version) {
      earlier.push_back(&other);
    }
  }
  std::sort(earlier.begin(), earlier.end(), [](const FoundArchive* a, const FoundArchive* b) {
    return a->name.version > b->name.version;
  });
  earlier.resize(std::min(earlier.size(), static_cast<std::size_t>(sources.deltas)));
  for (const FoundArchive* from : earlier) {
    const std::string fileName = to.product + "-" + from->name.version.text() + "-to-" +
                                 to.version.text() + "-" + to.os + "-" + to.arch + ".delta";
    const std::string bytes =
        makeDelta({from->file, from->name.version}, {archive.file, to.version},
                  updater::install::nameRulesFor(to.os));
    writeFileAtomically(archive.file.parent_path() / fileName, bytes);
    download.deltas.push_back(updater::Delta{
        .from = from->name.version,
        .url = urlOf(sources.urlPrefix, fileName),
        .length = bytes.size(),
        .signature = updater::signBytes(updater::SignedContent::download, bytes, key)});
    added.push_back(to.version.text() + " " + to.os + "/" + to.arch + " delta from " +
                    from->name.version.text() + " (" + std::to_string(bytes.size()) + " bytes)");
  }
}

updater::Release newRelease(const FoundArchive& archive, const FeedSources& sources) {
  updater::Release release;
  const std::string& version = archive.name.version.text();
  release.title = "Version " + version;
  release.version = archive.name.version;
  release.displayVersion = version;
  release.published = sources.now;
  const auto notes = archive.file.parent_path() / (archive.name.product + "-" + version + ".txt");
  if (std::filesystem::exists(notes)) release.releaseNotes = readFile(notes, kMaxReleaseNotesBytes);
  return release;
}

}  // namespace

FeedUpdate updateFeed(const std::optional<updater::Feed>& existing, const FeedSources& sources,
                      const updater::SecretKey& key, std::ostream& progressOut) {
  FeedUpdate update;
  updater::Feed& feed = update.feed;
  if (existing) {
    feed = *existing;
    if (!sources.applicationId.empty() && sources.applicationId != feed.applicationId) {
      throw Failure("the feed is for '" + feed.applicationId + "', not '" + sources.applicationId +
                    "'");
    }
  } else {
    if (sources.applicationId.empty()) throw UsageError("a new feed needs --app-id");
    feed.applicationId = sources.applicationId;
  }
  if (!sources.title.empty()) feed.title = sources.title;
  if (feed.title.empty()) feed.title = feed.applicationId;
  if (!sources.link.empty()) feed.link = sources.link;

  std::vector<updater::Release> added;
  const std::vector<FoundArchive> archives = findArchives(sources.archivesFolder);
  std::vector<FoundArchive> deltaSources = archives;
  for (const std::filesystem::path& earlier : sources.earlierArchives) {
    FoundArchive named{earlier, parseArchiveName(earlier.filename().string())};
    const auto inFolder = [&](const FoundArchive& found) {
      return found.name.version == named.name.version && found.name.os == named.name.os &&
             found.name.arch == named.name.arch;
    };
    if (std::none_of(archives.begin(), archives.end(), inFolder)) deltaSources.push_back(named);
  }
  std::vector<std::string> deltasAdded;
  for (const FoundArchive& archive : archives) {
    updater::Download download = describe(archive, sources, key, progressOut);
    const auto withDeltas = [&](updater::Download listed) {
      if (takesDeltas(archive.name) && sources.deltas > 0) {
        addDeltas(archive, deltaSources, sources, key, listed, deltasAdded);
      }
      return listed;
    };
    const auto sameVersion = [&](const updater::Release& r) {
      return r.version == archive.name.version;
    };
    auto published = std::find_if(feed.releases.begin(), feed.releases.end(), sameVersion);
    if (published != feed.releases.end()) {
      const auto samePlatform = [&](const updater::Download& d) {
        return d.os == download.os && d.arch == download.arch;
      };
      const auto old =
          std::find_if(published->downloads.begin(), published->downloads.end(), samePlatform);
      if (old == published->downloads.end()) {
        published->downloads.push_back(withDeltas(download));
      } else if (old->length == download.length && old->signature == download.signature) {
        continue;  // published before; Ed25519 signatures are deterministic
      } else {
        throw Failure(archive.file.string() + ": duplicate version " + archive.name.version.text() +
                      " for " + download.os + "/" + download.arch +
                      ": the feed has a different file for it");
      }
    } else {
      auto fresh = std::find_if(added.begin(), added.end(), sameVersion);
      if (fresh == added.end()) fresh = added.insert(added.end(), newRelease(archive, sources));
      fresh->downloads.push_back(withDeltas(download));
    }
    update.added.push_back(archive.name.version.text() + " " + download.os + "/" + download.arch);
  }
  update.added.insert(update.added.end(), deltasAdded.begin(), deltasAdded.end());
  // Newest first, as feeds are read.
  std::sort(added.begin(), added.end(), [](const updater::Release& a, const updater::Release& b) {
    return a.version > b.version;
  });
  feed.releases.insert(feed.releases.begin(), added.begin(), added.end());
  // Applications keep the highest serial per signing key; one that reached the top is left behind
  // by moving to the next key (docs/publishing.md), never by wrapping round to 0.
  if (existing && existing->serial == std::numeric_limits<std::uint64_t>::max()) {
    throw Failure("the feed's serial " + std::to_string(existing->serial) +
                  " is the highest there is; sign the next feeds with a new key and set u:serial "
                  "back to 0 (see 'Rotating a key' in docs/publishing.md)");
  }
  feed.serial = existing ? existing->serial + 1 : 1;
  feed.expires = sources.expires;
  return update;
}

}  // namespace publisher
