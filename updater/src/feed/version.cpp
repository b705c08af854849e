/*
 * Checks version text, puts versions in order and writes one canonical spelling for those that
 * count as equal. Both the comparison and canonicalText() walk the stored text through Components,
 * which cuts it at separators and wherever digits meet letters. The comparison takes components in
 * pairs until one pair differs, with an ended version standing for zeros. The canonical text
 * applies the same equivalences, so versions that compare equal get the same text; a change to one
 * side needs the matching change to the other.
 */
#include "updater/version.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <vector>

namespace updater {
namespace {

constexpr bool isDigit(char c) {
  return c >= '0' && c <= '9';
}
constexpr bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
constexpr bool isSeparator(char c) {
  return c == '.' || c == '-' || c == '_' || c == '~';
}

// One run of digits or of letters; `present` is false once the version has ended. `text` points
// into the walked version, which must outlive it.
struct Component {
  bool present = false;
  bool numeric = false;
  std::string_view text;
};

// Walks a version's components without allocating.
class Components {
 public:
  // Everything from the first '+' on is cut off, so "1.2+7" and "1.2" compare equal. Without a
  // '+', find() gives npos and substr() keeps the whole text.
  explicit Components(std::string_view version) : _rest(version.substr(0, version.find('+'))) {}

  // Splits "1.2rc1" into 1, 2, rc and 1. Runs of separators count as one, so "1..2" reads like
  // "1.2".
  Component next() {
    while (!_rest.empty() && isSeparator(_rest.front())) _rest.remove_prefix(1);
    if (_rest.empty()) return {};
    const bool numeric = isDigit(_rest.front());
    std::size_t length = 0;
    // The first character always passes this test, so each call that returns a component consumes
    // something and callers' loops end.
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

// Compares digit runs as text, without converting them, so a long number cannot overflow.
std::strong_ordering compareNumbers(std::string_view left, std::string_view right) {
  // The last digit stays even when it is 0, so "000" becomes "0" and not an empty text.
  auto trim = [](std::string_view digits) {
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    return digits;
  };
  left = trim(left);
  right = trim(right);
  // Without leading zeros the longer number is the larger: "007" becomes "7" and ranks below "10".
  // Equal lengths can then be compared digit by digit.
  if (left.size() != right.size()) return left.size() <=> right.size();
  return left.compare(right) <=> 0;
}

int lowerCase(char c) {
  // The cast matters: std::tolower is undefined for negative values other than EOF, which a plain
  // char may hold.
  return std::tolower(static_cast<unsigned char>(c));
}

bool equalsIgnoringCase(std::string_view left, std::string_view right) {
  return std::ranges::equal(left, right, {}, lowerCase, lowerCase);
}

// Text components rank in this order: words the order does not know, then the known pre-release
// tags from dev to release candidate. Words of the same rank are interchangeable; unknown words
// rank among themselves by their letters. Every text thus has one place, which keeps the order a
// strict weak order.
enum class TextRank { unknown, dev, alpha, beta, candidate };

struct KnownTag {
  std::string_view name;
  TextRank rank;
};
// The first name of each rank is the one canonicalText() writes.
constexpr std::array kNownTags{
    KnownTag{"dev", TextRank::dev},     KnownTag{"a", TextRank::alpha},
    KnownTag{"alpha", TextRank::alpha}, KnownTag{"b", TextRank::beta},
    KnownTag{"beta", TextRank::beta},   KnownTag{"rc", TextRank::candidate},
    KnownTag{"c", TextRank::candidate}, KnownTag{"pre", TextRank::candidate}};

TextRank rankOf(std::string_view text) {
  for (const KnownTag& known : kNownTags) {
    if (equalsIgnoringCase(text, known.name)) return known.rank;
  }
  return TextRank::unknown;
}

std::strong_ordering compareText(std::string_view left, std::string_view right) {
  const TextRank leftRank = rankOf(left);
  const TextRank rightRank = rankOf(right);
  if (leftRank != rightRank) return leftRank <=> rightRank;
  // Two spellings of a known rank are equal here, as "rc" and "pre" are.
  if (leftRank != TextRank::unknown) return std::strong_ordering::equal;
  return std::lexicographical_compare_three_way(
      left.begin(), left.end(), right.begin(), right.end(),
      [](char a, char b) { return lowerCase(a) <=> lowerCase(b); });
}

std::string canonicalComponent(const Component& component) {
  if (component.numeric) {
    const auto firstSignificant = component.text.find_first_not_of('0');
    return firstSignificant == std::string_view::npos
               ? "0"
               : std::string(component.text.substr(firstSignificant));
  }
  if (const TextRank rank = rankOf(component.text); rank != TextRank::unknown) {
    // Finds the first entry of the rank, so "alpha" gives "a" and "pre" gives "rc". The rank came
    // from this table, so the search always succeeds.
    return std::string(std::ranges::find(kNownTags, rank, &KnownTag::rank)->name);
  }
  std::string lower(component.text);
  std::ranges::transform(lower, lower.begin(),
                         [](char c) { return static_cast<char>(lowerCase(c)); });
  return lower;
}

std::strong_ordering compareComponents(const Component& left, const Component& right) {
  // A missing component counts as 0, which is above any pre-release text.
  if (!left.present)
    return right.numeric ? compareNumbers("0", right.text) : std::strong_ordering::greater;
  if (!right.present)
    return left.numeric ? compareNumbers(left.text, "0") : std::strong_ordering::less;
  if (left.numeric && right.numeric) return compareNumbers(left.text, right.text);
  if (!left.numeric && !right.numeric) return compareText(left.text, right.text);
  // A number ranks above text, so 1.0.1 comes after 1.0.rc.
  return left.numeric ? std::strong_ordering::greater : std::strong_ordering::less;
}

}  // namespace

std::optional<Version> Version::parse(std::string_view text) {
  // One lookup per character: feeds hold thousands of versions.
  static constexpr auto kAllowedCharacters = [] {
    std::array<bool, 256> allowed{};
    for (std::size_t c = 0; c < allowed.size(); ++c) {
      const auto character = static_cast<char>(c);
      allowed[c] =
          isDigit(character) || isLetter(character) || isSeparator(character) || character == '+';
    }
    return allowed;
  }();
  if (text.empty() || text.size() > 128 || !isDigit(text.front())) return std::nullopt;
  // The unsigned cast keeps the index within 0 to 255; bytes from 0x80 up are not in the table's
  // allowed set.
  const bool allowed = std::ranges::all_of(
      text, [](char c) { return kAllowedCharacters[static_cast<unsigned char>(c)]; });
  if (!allowed) return std::nullopt;
  return Version(std::string(text));
}

// "1.02.0-Beta" becomes "1.2.0.b": its zero stays because a component follows it, while "1.2.0"
// becomes "1.2".
std::string Version::canonicalText() const {
  std::vector<std::string> components;
  Components walk(_text);
  for (Component component = walk.next(); component.present; component = walk.next()) {
    components.push_back(canonicalComponent(component));
  }
  // Missing components count as 0, so trailing zeros say nothing.
  while (!components.empty() && components.back() == "0") components.pop_back();
  // A version of zeros only, such as "0.0", has lost every component by now.
  if (components.empty()) return "0";
  std::string text = components.front();
  for (std::size_t index = 1; index < components.size(); ++index) text += "." + components[index];
  return text;
}

std::weak_ordering operator<=>(const Version& left, const Version& right) {
  Components leftComponents(left._text);
  Components rightComponents(right._text);
  for (;;) {
    const Component a = leftComponents.next();
    const Component b = rightComponents.next();
    if (!a.present && !b.present) return std::strong_ordering::equal;
    if (auto order = compareComponents(a, b); std::is_neq(order)) return order;
  }
}

}  // namespace updater
