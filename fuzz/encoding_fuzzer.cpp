// Decoders accept only canonical text: whatever decodes encodes back to the very same text, and
// the fixed-size decoder agrees with the growing one.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "updater/encoding.h"

namespace {

// The casts matter: std::tolower is undefined for negative values, which a plain char above 0x7F
// can have.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

// Runs both decoders on the same text and holds them to one verdict, except where the result
// outgrows the small buffer.
void checkBase64(std::string_view text) {
  const auto bytes = updater::fromBase64(text);
  std::array<std::uint8_t, 64> small{};
  const auto written = updater::decodeBase64(text, small);
  if (!bytes) {
    fuzz::require(!written, "decodeBase64 accepts what fromBase64 refuses");
    return;
  }
  // "QQ==" and "QR==" differ only in unused trailing bits, and a lax decoder reads both as the
  // byte 0x41. Encoding back gives "QQ==", so accepting "QR==" is caught here.
  fuzz::require(updater::toBase64(*bytes) == text, "base64 decodes text that is not canonical");
  // A result of 64 bytes still has to fit; one of 65 has to be refused.
  if (bytes->size() <= small.size()) {
    fuzz::require(written == bytes->size(), "decodeBase64 refuses text that fits");
    fuzz::require(std::ranges::equal(*bytes, std::span(small).first(*written)),
                  "decodeBase64 and fromBase64 decode to different bytes");
  } else {
    fuzz::require(!written, "decodeBase64 wrote more than its buffer holds");
  }
}

// Hex digits may come in either case but are written in one, so the round trip is compared without
// regard to case.
void checkHex(std::string_view text) {
  const auto bytes = updater::fromHex(text);
  if (!bytes) return;
  fuzz::require(equalIgnoringCase(updater::toHex(*bytes), text),
                "hex decodes text that does not encode back");
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the fuzzing library calls it by this name
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkBase64(text);
  checkHex(text);
  return 0;
}
