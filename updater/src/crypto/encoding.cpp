#include "updater/encoding.h"

#include <array>

namespace updater {
namespace {

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kHexDigits = "0123456789abcdef";

// The value of a hex digit of either case, or -1.
int hexValue(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

}  // namespace

// Keys, signatures and digests are public, so these need no constant-time forms.
std::string toBase64(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t at = 0;
  for (; at + 3 <= bytes.size(); at += 3) {
    const std::uint32_t group = static_cast<std::uint32_t>(bytes[at]) << 16 |
                                static_cast<std::uint32_t>(bytes[at + 1]) << 8 | bytes[at + 2];
    for (int shift = 18; shift >= 0; shift -= 6) text += kBase64Alphabet[group >> shift & 0x3F];
  }
  const std::size_t left = bytes.size() - at;
  if (left > 0) {
    std::uint32_t group = static_cast<std::uint32_t>(bytes[at]) << 16;
    if (left == 2) group |= static_cast<std::uint32_t>(bytes[at + 1]) << 8;
    text += kBase64Alphabet[group >> 18 & 0x3F];
    text += kBase64Alphabet[group >> 12 & 0x3F];
    text += left == 2 ? kBase64Alphabet[group >> 6 & 0x3F] : '=';
    text += '=';
  }
  return text;
}

std::optional<std::size_t> decodeBase64(std::string_view text, std::span<std::uint8_t> out) {
  // Table-driven: feeds hold thousands of signatures.
  static constexpr auto table = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    for (std::size_t index = 0; index < kBase64Alphabet.size(); ++index) {
      values[static_cast<unsigned char>(kBase64Alphabet[index])] = static_cast<std::int8_t>(index);
    }
    return values;
  }();
  // The same values, each already shifted to its place in a group of four symbols, so that a
  // group is three ORs; a symbol outside the alphabet sets the top bit.
  static constexpr auto placed = [] {
    std::array<std::array<std::uint32_t, 256>, 4> values{};
    for (std::size_t position = 0; position < 4; ++position) {
      for (std::size_t symbol = 0; symbol < 256; ++symbol) {
        values[position][symbol] = table[symbol] < 0 ? 0x80000000U
                                                     : static_cast<std::uint32_t>(table[symbol])
                                                           << (18 - 6 * position);
      }
    }
    return values;
  }();
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t padding = 0;
  if (!text.empty() && text.back() == '=') ++padding;
  if (text.size() >= 2 && text[text.size() - 2] == '=') ++padding;
  const std::size_t length = text.size() / 4 * 3 - padding;
  if (length > out.size()) return std::nullopt;

  // Four symbols make three bytes; only the last group can hold padding.
  const auto symbol = [&](std::size_t at) {
    return static_cast<std::int32_t>(table[static_cast<unsigned char>(text[at])]);
  };
  const std::size_t unpaddedEnd = padding == 0 ? text.size() : text.size() - 4;
  const auto placedAt = [&](std::size_t at, std::size_t position) {
    return placed[position][static_cast<unsigned char>(text[at + position])];
  };
  std::uint8_t* bytes = out.data();
  for (std::size_t at = 0; at < unpaddedEnd; at += 4, bytes += 3) {
    const std::uint32_t group =
        placedAt(at, 0) | placedAt(at, 1) | placedAt(at, 2) | placedAt(at, 3);
    if ((group & 0x80000000U) != 0) return std::nullopt;  // a symbol outside the alphabet
    bytes[0] = static_cast<std::uint8_t>(group >> 16);
    bytes[1] = static_cast<std::uint8_t>(group >> 8);
    bytes[2] = static_cast<std::uint8_t>(group);
  }
  std::size_t written = unpaddedEnd / 4 * 3;
  if (padding > 0) {
    const std::size_t at = unpaddedEnd;
    const std::int32_t a = symbol(at), b = symbol(at + 1);
    const std::int32_t c = padding == 2 ? 0 : symbol(at + 2);
    if ((a | b | c) < 0) return std::nullopt;
    const auto group = static_cast<std::uint32_t>(a << 18 | b << 12 | c << 6);
    out[written++] = static_cast<std::uint8_t>(group >> 16);
    if (padding == 1) out[written++] = static_cast<std::uint8_t>(group >> 8);
  }
  // Bits below the last byte must be zero, so that every byte string has one encoding.
  const auto lastSymbol =
      static_cast<unsigned char>(text.empty() ? 'A' : text[text.size() - 1 - padding]);
  const int unusedBits = padding == 1 ? 2 : padding == 2 ? 4 : 0;
  if (unusedBits > 0 && (table[lastSymbol] & ((1 << unusedBits) - 1)) != 0) return std::nullopt;
  return length;
}

std::optional<std::vector<std::uint8_t>> fromBase64(std::string_view text) {
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3);
  const auto length = decodeBase64(text, bytes);
  if (!length) return std::nullopt;
  bytes.resize(*length);
  return bytes;
}

std::string toHex(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    text += kHexDigits[byte >> 4];
    text += kHexDigits[byte & 0x0F];
  }
  return text;
}

std::optional<std::vector<std::uint8_t>> fromHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> bytes(text.size() / 2);
  for (std::size_t index = 0; index < bytes.size(); ++index) {
    const int high = hexValue(text[2 * index]);
    const int low = hexValue(text[2 * index + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[index] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return bytes;
}

}  // namespace updater
