// Up to three versions, one per line: every parsed triple must obey the laws of a strict weak
// order, since sorting and "is this newer" rely on them.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "updater/version.h"

namespace {

std::vector<updater::Version> parseLines(std::string_view text) {
  std::vector<updater::Version> versions;
  while (versions.size() < 3 && !text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    if (auto version = updater::Version::parse(text.substr(0, end))) {
      versions.push_back(*version);
    }
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return versions;
}

void checkPair(const updater::Version& a, const updater::Version& b) {
  fuzz::require(!(a < a), "irreflexive: a < a");
  fuzz::require(a == a, "reflexive equality: a == a");
  fuzz::require(!(a < b && b < a), "asymmetric: a < b and b < a");
  fuzz::require((a < b) == (b > a), "converse: a < b exactly when b > a");
  fuzz::require((a == b) == (b == a), "symmetric equality");
  fuzz::require((a < b) + (a == b) + (b < a) == 1, "exactly one of a < b, a == b, b < a");
}

void checkTriple(const updater::Version& a, const updater::Version& b, const updater::Version& c) {
  if (a < b && b < c) fuzz::require(a < c, "transitive: a < b < c but not a < c");
  if (a == b && b == c) fuzz::require(a == c, "transitive equality: a == b == c but a != c");
  // Versions that compare equal are interchangeable.
  if (a == b) {
    fuzz::require((a < c) == (b < c), "a == b but only one of them is below c");
    fuzz::require((c < a) == (c < b), "a == b but c is below only one of them");
  }
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the fuzzing library calls it by this name
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto versions = parseLines(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& a : versions) {
    for (const auto& b : versions) {
      checkPair(a, b);
      for (const auto& c : versions) checkTriple(a, b, c);
    }
  }
  return 0;
}
