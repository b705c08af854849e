#include "check/printable_text.h"

#include <array>
#include <cstdint>

namespace updater::detail {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The code point of the UTF-8 sequence at the start of `text` and its length, or a length of 0
// when the bytes there are not one (overlong, a surrogate, past U+10FFFF, cut off).
struct Decoded {
  char32_t codePoint = 0;
  std::size_t length = 0;
};

// The lead bytes of multi-byte sequences: the bits that mark them, the sequence's length and the
// smallest code point it may hold (anything smaller is an overlong form).
struct LeadByte {
  std::uint8_t mask;
  std::uint8_t marker;
  std::size_t length;
  char32_t smallest;
};
constexpr std::array kLeadBytes{LeadByte{0xE0, 0xC0, 2, 0x80}, LeadByte{0xF0, 0xE0, 3, 0x800},
                                LeadByte{0xF8, 0xF0, 4, 0x10000}};

Decoded decodeOne(std::string_view text) {
  const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(text[at]); };
  if (byte(0) < 0x80) return {byte(0), 1};
  for (const LeadByte& lead : kLeadBytes) {
    if ((byte(0) & lead.mask) != lead.marker) continue;
    if (text.size() < lead.length) return {};
    char32_t codePoint = byte(0) & static_cast<std::uint8_t>(~lead.mask);
    for (std::size_t at = 1; at < lead.length; ++at) {
      if ((byte(at) & 0xC0) != 0x80) return {};
      codePoint = (codePoint << 6) | (byte(at) & 0x3F);
    }
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    if (codePoint < lead.smallest || codePoint > 0x10FFFF || surrogate) return {};
    return {codePoint, lead.length};
  }
  return {};
}

bool isControl(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

bool reordersText(char32_t c) {
  return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0x200E ||
         c == 0x200F || c == 0x061C;
}

}  // namespace

std::string printableText(std::string_view text, std::size_t maxBytes, LineBreaks lineBreaks) {
  std::string shown;
  while (!text.empty()) {
    const Decoded decoded = decodeOne(text);
    std::string_view piece;
    if (decoded.length == 0 || reordersText(decoded.codePoint)) {
      piece = kReplacement;
    } else if (decoded.codePoint == '\n' && lineBreaks == LineBreaks::kept) {
      piece = "\n";
    } else if (isControl(decoded.codePoint)) {
      piece = " ";
    } else {
      piece = text.substr(0, decoded.length);
    }
    if (shown.size() + piece.size() > maxBytes) break;
    shown += piece;
    text.remove_prefix(decoded.length == 0 ? 1 : decoded.length);
  }
  return shown;
}

}  // namespace updater::detail
