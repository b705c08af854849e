#include "updater/encoding.h"

namespace updater {
namespace {

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kHexDigits = "0123456789abcdef";

// The value of a base64 symbol, or -1 for a character outside the alphabet.
int base64Value(char symbol) {
  if (symbol >= 'A' && symbol <= 'Z') return symbol - 'A';
  if (symbol >= 'a' && symbol <= 'z') return symbol - 'a' + 26;
  if (symbol >= '0' && symbol <= '9') return symbol - '0' + 52;
  if (symbol == '+') return 62;
  if (symbol == '/') return 63;
  return -1;
}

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
  if (text.size() % 4 != 0) return std::nullopt;
  // Only the last group of four may be padded, with one or two '='.
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  const std::size_t length = text.size() / 4 * 3 - padding;
  if (length > out.size()) return std::nullopt;

  // Six bits a symbol, taken out a byte at a time as eight are held.
  std::uint32_t held = 0;
  int heldBits = 0;
  std::size_t written = 0;
  for (const char symbol : text.substr(0, text.size() - padding)) {
    const int value = base64Value(symbol);
    if (value < 0) return std::nullopt;
    held = held << 6 | static_cast<std::uint32_t>(value);
    heldBits += 6;
    if (heldBits >= 8) {
      heldBits -= 8;
      out[written++] = static_cast<std::uint8_t>(held >> heldBits);
      held &= (1U << heldBits) - 1;
    }
  }
  // The bits left over must be zero, so that every byte string has one encoding.
  if (held != 0) return std::nullopt;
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
