#pragma once

// Feeds of the shape publishers write, with as many releases as asked: each with a title,
// inline release notes, a minimum system version and a signed download for two systems. And one
// release with as many downloads as asked, each for a system of its own.

#include <string>

#include "updater/feed.h"
#include "updater/version.h"

namespace bench {

inline updater::Feed sampleFeed(int releases) {
  updater::Feed feed;
  feed.title = "Counter";
  feed.applicationId = "org.example.counter";
  feed.serial = 1;
  for (int index = 0; index < releases; ++index) {
    updater::Release release;
    const std::string version =
        "1." + std::to_string(index / 100) + "." + std::to_string(index % 100);
    release.title = "Version " + version;
    release.version = *updater::Version::parse(version);
    release.displayVersion = version;
    release.published = foundation::WallTime(std::chrono::seconds(1'700'000'000 + index * 3600));
    release.releaseNotes = "Fixes a crash when saving; faster start-up; new translations.";
    release.minimumOsVersion = updater::Version::parse("10.0.19041");
    for (const char* os : {"windows", "linux"}) {
      updater::Download download;
      download.os = os;
      download.arch = "x86_64";
      download.url = "https://downloads.example.org/counter/" + version + "/counter-" + os + ".zip";
      download.length = 12'345'678;
      download.type = "application/zip";
      download.signature.fill(static_cast<std::uint8_t>(index));
      release.downloads.push_back(download);
    }
    feed.releases.push_back(std::move(release));
  }
  return feed;
}

inline updater::Feed sampleFeedWithDownloads(int downloads) {
  updater::Feed feed = sampleFeed(1);
  updater::Release& release = feed.releases[0];
  const updater::Download first = release.downloads[0];
  release.downloads.clear();
  for (int index = 0; index < downloads; ++index) {
    updater::Download& download = release.downloads.emplace_back(first);
    download.os = "system" + std::to_string(index);
  }
  return feed;
}

}  // namespace bench
