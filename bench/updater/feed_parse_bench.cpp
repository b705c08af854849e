// Parses generated feeds with the updater's parser and, as the reference, with pugixml's bare
// parse of the same bytes: 20 releases (18 KB, the size of a real feed), 200 (176 KB), and 10,000
// (8.8 MB, far beyond any real feed). And one item with 40,000 downloads (7 MB, about as many as
// the 8 MiB cap lets in), which the check for a second download of one platform must read in
// linear time.
#include <benchmark/benchmark.h>

#include <map>
#include <pugixml.hpp>

#include "sample_feed.h"
#include "updater/feed_parser.h"
#include "updater/feed_writer.h"

namespace {

const std::string& feedOf(int releases) {
  static std::map<int, std::string> feeds;
  auto [at, added] = feeds.try_emplace(releases);
  if (added) at->second = updater::writeFeed(bench::sampleFeed(releases));
  return at->second;
}

const std::string& oneItemWithManyDownloads() {
  static const std::string kXml = updater::writeFeed(bench::sampleFeedWithDownloads(40'000));
  return kXml;
}

void pugixmlParse(benchmark::State& state) {
  const std::string& xml = feedOf(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    pugi::xml_document document;
    benchmark::DoNotOptimize(document.load_buffer(xml.data(), xml.size()));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
  state.counters["feed_bytes"] = static_cast<double>(xml.size());
}

void parse(benchmark::State& state, const std::string& xml, std::size_t releases) {
  const updater::FeedLimits limits{.maxBytes = xml.size()};
  for (auto _ : state) {
    auto feed = updater::parseFeed(xml, limits);
    if (!feed || feed->releases.size() != releases) state.SkipWithError("the feed did not parse");
    benchmark::DoNotOptimize(feed);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * xml.size()));
  state.counters["feed_bytes"] = static_cast<double>(xml.size());
}

void updaterParseFeed(benchmark::State& state) {
  const auto releases = static_cast<int>(state.range(0));
  parse(state, feedOf(releases), static_cast<std::size_t>(releases));
}

void updaterParseManyDownloads(benchmark::State& state) {
  parse(state, oneItemWithManyDownloads(), 1);
}

BENCHMARK(pugixmlParse)->Arg(20)->Arg(200)->Arg(10'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(updaterParseFeed)->Arg(20)->Arg(200)->Arg(10'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(updaterParseManyDownloads)->Unit(benchmark::kMillisecond);

}  // namespace
