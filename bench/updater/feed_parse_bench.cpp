// Parses a generated 10,000-item feed with the updater's parser and with plain pugixml in the
// same run; the first should stay within 1.5 times the second.
#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include "updater/feed_parser.h"
#include "updater/feed_writer.h"

namespace {

const std::string& tenThousandItemFeed() {
  static const std::string xml = [] {
    updater::Feed feed;
    feed.title = "Counter";
    feed.applicationId = "org.example.counter";
    feed.serial = 1;
    for (int index = 0; index < 10'000; ++index) {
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
        download.url =
            "https://downloads.example.org/counter/" + version + "/counter-" + os + ".zip";
        download.length = 12'345'678;
        download.type = "application/zip";
        download.signature.fill(static_cast<std::uint8_t>(index));
        release.downloads.push_back(download);
      }
      feed.releases.push_back(std::move(release));
    }
    return updater::writeFeed(feed);
  }();
  return xml;
}

void pugixmlParse(benchmark::State& state) {
  const std::string& xml = tenThousandItemFeed();
  for (auto _ : state) {
    pugi::xml_document document;
    benchmark::DoNotOptimize(document.load_buffer(xml.data(), xml.size()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
}

void updaterParseFeed(benchmark::State& state) {
  const std::string& xml = tenThousandItemFeed();
  const updater::FeedLimits limits{.maxBytes = xml.size()};
  for (auto _ : state) {
    auto feed = updater::parseFeed(xml, limits);
    if (!feed || feed->releases.size() != 10'000) state.SkipWithError("the feed did not parse");
    benchmark::DoNotOptimize(feed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
  state.counters["feed_bytes"] = static_cast<double>(xml.size());
}

BENCHMARK(pugixmlParse)->Unit(benchmark::kMillisecond);
BENCHMARK(updaterParseFeed)->Unit(benchmark::kMillisecond);

}  // namespace
