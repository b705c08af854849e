// Any text either is refused or reads as a time that writes and reads back as the same time.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "feed/rfc822_date.h"
#include "fuzz_check.h"

// NOLINTNEXTLINE(readability-identifier-naming): the fuzzing library calls it by this name
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using updater::detail::formatRfc822Date;
  using updater::detail::parseRfc822Date;
  const auto time = parseRfc822Date(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!time) return 0;
  const auto again = parseRfc822Date(formatRfc822Date(*time));
  fuzz::require(again.hasValue(), "a date read is written in a form that cannot be read back");
  fuzz::require(*again == std::chrono::floor<std::chrono::seconds>(*time),
                "a date read, written and read again is a different time");
  return 0;
}
