#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace updater {

// A release version in the order documented in docs/updater.md: components split at '.', '-', '_'
// and at every change between digits and letters; numbers compare as numbers, text compares below
// any number, known pre-release tags in the order dev < alpha < beta < rc, a missing component
// counts as 0, and anything after '+' (build metadata) is ignored.
class Version {
 public:
  // Accepts a digit first, then letters, digits and ". - _ + ~"; nothing else.
  [[nodiscard]] static std::optional<Version> parse(std::string_view text);

  // "0", below every other version.
  Version() : _text("0") {}

  const std::string& text() const { return _text; }

  friend std::strong_ordering operator<=>(const Version& left, const Version& right);
  friend bool operator==(const Version& left, const Version& right) {
    return (left <=> right) == 0;
  }

 private:
  explicit Version(std::string text) : _text(std::move(text)) {}

  std::string _text;
};

}  // namespace updater
