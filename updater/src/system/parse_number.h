#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace updater::detail {

// The whole text as a number of type `Number` in decimal, or nothing when it holds anything else
// (a sign where none is allowed, spaces, trailing characters) or does not fit the type.
template <typename Number>
[[nodiscard]] std::optional<Number> parseNumber(std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace updater::detail
