// Any bytes either are refused with an error that points into them, or read as a feed that the
// writer writes in a form the parser reads back to the same feed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "updater/feed_parser.h"
#include "updater/feed_writer.h"

// NOLINTNEXTLINE(readability-identifier-naming): the fuzzing library calls it by this name
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view xml(reinterpret_cast<const char*>(data), size);
  const auto feed = updater::parseFeed(xml);
  if (!feed) {
    fuzz::require(feed.error().offset <= xml.size(), "an error points past the end of the feed");
    return 0;
  }
  const std::string written = updater::writeFeed(*feed);
  const auto again = updater::parseFeed(written);
  fuzz::require(again.hasValue(), "a feed read is written in a form that cannot be read back");
  fuzz::require(*again == *feed, "a feed read, written and read again is a different feed");
  fuzz::require(updater::writeFeed(*again) == written,
                "a feed read, written and read again is written differently");
  return 0;
}
