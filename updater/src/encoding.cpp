#include "updater/encoding.h"

#include <sodium.h>

#include <array>

#include "detail/sodium_init.h"

namespace updater {

std::string toBase64(std::span<const std::uint8_t> bytes) {
  detail::ensureSodium();
  std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating NUL that libsodium counts in
  return text;
}

std::optional<std::size_t> decodeBase64(std::string_view text, std::span<std::uint8_t> out) {
  // Table-driven rather than libsodium's constant-time decoder: only public data (keys,
  // signatures) is decoded here, and feeds hold thousands of signatures.
  static constexpr auto table = [] {
    std::array<std::int8_t, 256> values{};
    values.fill(-1);
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t index = 0; index < alphabet.size(); ++index) {
      values[static_cast<unsigned char>(alphabet[index])] = static_cast<std::int8_t>(index);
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
  detail::ensureSodium();
  std::string text(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), bytes.data(), bytes.size());
  text.pop_back();
  return text;
}

std::optional<std::vector<std::uint8_t>> fromHex(std::string_view text) {
  detail::ensureSodium();
  std::vector<std::uint8_t> bytes(text.size() / 2 + 1);
  std::size_t length = 0;
  const char* end = nullptr;
  if (sodium_hex2bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length,
                     &end) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

}  // namespace updater
