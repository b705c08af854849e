#pragma once

// Text forms of keys and signatures: base64 in feeds and signature files, hex in the build's
// manifest. Start with `fixedFromBase64<32>(text)` for a key.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

// Text forms of keys and signatures: base64 (standard alphabet, padded) in feeds and signature
// files, hex in the build's manifest.
std::string toBase64(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<std::vector<std::uint8_t>> fromBase64(std::string_view text);
// Decodes into `out`; the number of bytes, or nothing for text that is not canonical base64 or
// does not fit.
[[nodiscard]] std::optional<std::size_t> decodeBase64(std::string_view text,
                                                      std::span<std::uint8_t> out);
std::string toHex(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<std::vector<std::uint8_t>> fromHex(std::string_view text);

// Decodes text that must hold exactly N bytes.
template <std::size_t N>
[[nodiscard]] std::optional<std::array<std::uint8_t, N>> fixedFromBase64(std::string_view text) {
  std::array<std::uint8_t, N> fixed{};
  if (decodeBase64(text, fixed) != N) return std::nullopt;
  return fixed;
}
template <std::size_t N>
[[nodiscard]] std::optional<std::array<std::uint8_t, N>> fixedFromHex(std::string_view text) {
  auto bytes = fromHex(text);
  if (!bytes || bytes->size() != N) return std::nullopt;
  std::array<std::uint8_t, N> fixed{};
  std::copy(bytes->begin(), bytes->end(), fixed.begin());
  return fixed;
}

}  // namespace updater
