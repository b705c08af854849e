// Parses a generated 10,000-item feed with the updater's parser and with plain pugixml in the
// same run; the first should stay within 1.5 times the second.
#include <benchmark/benchmark.h>

#include <pugixml.hpp>

#include "sample_feed.h"
#include "updater/feed_parser.h"
#include "updater/feed_writer.h"

namespace {

const std::string& tenThousandItemFeed() {
  static const std::string xml = updater::writeFeed(bench::sampleFeed(10'000));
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
