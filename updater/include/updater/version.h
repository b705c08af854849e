#pragma once

// Release versions and their order, as feeds and the build give them. Start with
// `Version::parse("1.2.0")` and compare with `<`.

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace updater {

// A release version in the order documented in docs/updater.md: components split at '.', '-', '_'
// and at every change between digits and letters; numbers compare as numbers, text compares below
// any number, unknown words below the known pre-release tags dev < alpha < beta < rc, a missing
// component counts as 0, and anything after '+' (build metadata) is ignored. The order is a
// strict weak order: versions that compare equal have the same canonicalText().
class Version {
 public:
  // Accepts a digit first, then letters, digits and ". - _ + ~"; nothing else.
  [[nodiscard]] static std::optional<Version> parse(std::string_view text);

  // "0", below every other version.
  Version() : _text("0") {}

  // As written in the feed or the manifest.
  const std::string& text() const { return _text; }
  // One text for all versions that compare equal ("1.0-RC1" and "1.0rc01" give "1.0.rc.1"):
  // what stands for the version wherever it must be the same for equal versions.
  std::string canonicalText() const;

  friend std::weak_ordering operator<=>(const Version& left, const Version& right);
  friend bool operator==(const Version& left, const Version& right) {
    return std::is_eq(left <=> right);
  }

 private:
  explicit Version(std::string text) : _text(std::move(text)) {}

  std::string _text;
};

}  // namespace updater
