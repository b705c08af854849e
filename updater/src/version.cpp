/*
 * Parses version strings and orders them so that pre-releases come before their release.
 * Version::parse limits the length and the characters and keeps the text unchanged; the comparison
 * then splits both texts side by side into runs of digits or letters and stops at the first pair
 * that differs. Versions written differently can therefore compare equal, such as 1.0 and 1.0.0.
 */
#include "updater/version.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace updater {
namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isSeparator(char c) {
  return c == '.' || c == '-' || c == '_' || c == '~';
}

// The text is a view into the version being walked, which must outlive it. A default Component,
// with present false, marks the end.
struct Component {
  bool present = false;
  bool numeric = false;
  std::string_view text;
};

// Walks a version's components without allocating.
class Components {
 public:
  // Build metadata from the first '+' on is cut off, so 1.2+5 and 1.2 compare equal.
  explicit Components(std::string_view version) : _rest(version.substr(0, version.find('+'))) {}

  Component next() {
    while (!_rest.empty() && isSeparator(_rest.front())) _rest.remove_prefix(1);
    if (_rest.empty()) return {};
    const bool numeric = isDigit(_rest.front());
    std::size_t length = 0;
    // A change between digits and letters ends a component just as a separator does: "1.0rc2"
    // gives 1, 0, rc, 2. The first character always matches, so each call moves forward.
    while (length < _rest.size() && !isSeparator(_rest[length]) &&
           isDigit(_rest[length]) == numeric) {
      ++length;
    }
    Component component{true, numeric, _rest.substr(0, length)};
    _rest.remove_prefix(length);
    return component;
  }

 private:
  std::string_view _rest;
};

// Compares digits as text, so that long numbers cannot overflow.
std::strong_ordering compareNumbers(std::string_view left, std::string_view right) {
  auto trim = [](std::string_view digits) {
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    return digits;
  };
  left = trim(left);
  right = trim(right);
  // Without leading zeros the longer number is the larger: "010" becomes "10" and beats "9". At
  // equal length, the order of the characters is the order of the numbers.
  if (left.size() != right.size()) return left.size() <=> right.size();
  return left.compare(right) <=> 0;
}

int lowerCase(char c) {
  // The cast is needed because std::tolower is undefined for negative char values other than EOF.
  return std::tolower(static_cast<unsigned char>(c));
}

bool equalsIgnoringCase(std::string_view left, std::string_view right) {
  return std::ranges::equal(left, right, {}, lowerCase, lowerCase);
}

// Known pre-release tags rank in release order; unknown text ranks by its letters.
int tagRank(std::string_view tag) {
  struct Tag {
    std::string_view name;
    int rank;
  };
  // Spellings that share a rank are equal, so 1.0a1 and 1.0-alpha.1 are the same version.
  static constexpr std::array tags{Tag{"dev", 0},  Tag{"a", 1}, Tag{"alpha", 1}, Tag{"b", 2},
                                   Tag{"beta", 2}, Tag{"c", 3}, Tag{"pre", 3},   Tag{"rc", 3}};
  for (const Tag& known : tags) {
    if (equalsIgnoringCase(tag, known.name)) return known.rank;
  }
  return -1;
}

std::strong_ordering compareText(std::string_view left, std::string_view right) {
  const int leftRank = tagRank(left);
  const int rightRank = tagRank(right);
  // Ranks count only when both tags are known; -1 is a marker and must not be compared as a rank.
  if (leftRank >= 0 && rightRank >= 0) return leftRank <=> rightRank;
  return std::lexicographical_compare_three_way(
      left.begin(), left.end(), right.begin(), right.end(),
      [](char a, char b) { return lowerCase(a) <=> lowerCase(b); });
}

std::strong_ordering compareComponents(const Component& left, const Component& right) {
  // A missing component counts as 0, which is above any pre-release text.
  if (!left.present)
    return right.numeric ? compareNumbers("0", right.text) : std::strong_ordering::greater;
  if (!right.present)
    return left.numeric ? compareNumbers(left.text, "0") : std::strong_ordering::less;
  if (left.numeric && right.numeric) return compareNumbers(left.text, right.text);
  if (!left.numeric && !right.numeric) return compareText(left.text, right.text);
  // At the same position a number beats text, so 1.0.1 is above 1.0.rc1.
  return left.numeric ? std::strong_ordering::greater : std::strong_ordering::less;
}

}  // namespace

std::optional<Version> Version::parse(std::string_view text) {
  // The leading digit is required, so "v1.2" is refused.
  if (text.empty() || text.size() > 128 || !isDigit(text.front())) return std::nullopt;
  const bool allowed = std::ranges::all_of(
      text, [](char c) { return isDigit(c) || isLetter(c) || isSeparator(c) || c == '+'; });
  if (!allowed) return std::nullopt;
  return Version(std::string(text));
}

std::strong_ordering operator<=>(const Version& left, const Version& right) {
  Components leftComponents(left._text);
  Components rightComponents(right._text);
  for (;;) {
    const Component a = leftComponents.next();
    const Component b = rightComponents.next();
    // Equal only once both have run out. If one ends earlier, the other is still compared to its
    // end: 1.0 equals 1.0.0, is below 1.0.1 and above 1.0-rc1.
    if (!a.present && !b.present) return std::strong_ordering::equal;
    if (auto order = compareComponents(a, b); order != 0) return order;
  }
}

}  // namespace updater
