/*
 * Tests how version texts are parsed, compared and reduced to one canonical text. Two tables drive
 * parameterized tests, one with pairs whose first text must be lower and one with pairs that must
 * be equal; a third lists canonical texts. A generated pool is then compared in every pair and
 * triple, to show that the operators agree with each other, with canonicalText() and with
 * rolloutGroup(). The last test holds texts that parse must refuse.
 */
#include "updater/version.h"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <vector>

#include "updater/release_selection.h"

namespace updater {
namespace {

struct OrderCase {
  const char* lower;
  const char* higher;
  const char* why;
};

class VersionOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(VersionOrder, ordersBothWays) {
  const auto& row = GetParam();
  const auto lower = Version::parse(row.lower);
  const auto higher = Version::parse(row.higher);
  ASSERT_TRUE(lower && higher) << row.why;
  EXPECT_LT(*lower, *higher) << row.why;
  EXPECT_GT(*higher, *lower) << row.why;
  EXPECT_NE(*lower, *higher) << row.why;
}

// Together the rows fix one ranking for a given place: unknown words, dev, alpha, beta, release
// candidate, then numbers from 0 up. So for "1.2.0-beta" against "1.2", the missing third part
// counts as 0 and ties, and the missing fourth, also 0, beats beta. Tests are named by position,
// so a row put in the middle renames those after it.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionOrder,
    ::testing::Values(
        OrderCase{"1.9", "1.10", "numbers compare as numbers, not as text"},
        OrderCase{"2", "10", "multi-digit numbers in the first component"},
        OrderCase{"1.0", "1.0.1", "a longer version with a non-zero tail is higher"},
        OrderCase{"1.0b1", "1.0", "a pre-release is below its release"},
        OrderCase{"1.0.0-rc.1", "1.0.0", "a dashed pre-release is below its release"},
        OrderCase{"1.0-dev", "1.0a1", "dev comes before alpha"},
        OrderCase{"1.0a1", "1.0b1", "alpha comes before beta"},
        OrderCase{"1.0alpha2", "1.0beta1", "spelled-out tags rank like their short forms"},
        OrderCase{"1.0b9", "1.0rc1", "beta comes before release candidate"},
        OrderCase{"1.0rc1", "1.0rc2", "the number after a tag counts"},
        OrderCase{"1.0b2", "1.0b10", "the number after a tag compares as a number"},
        OrderCase{"1.0a", "1.0.1", "text is below any number at the same place"},
        OrderCase{"1.0.foo", "1.0.zap", "unknown text segments compare by their letters"},
        OrderCase{"1.0-canary", "1.0-dev", "unknown words rank below every known tag"},
        OrderCase{"1.0-preview", "1.0-pre", "a word that starts like a tag is still unknown"},
        OrderCase{"1.0-zeta", "1.0a", "unknown words stay below the tags, whatever their letters"},
        OrderCase{"1.2.0-beta", "1.2", "a missing component is 0, above a pre-release tag"},
        OrderCase{"99999999999999999999", "100000000000000000000",
                  "numbers longer than 64 bits still compare"}),
    [](const auto& param) { return "row" + std::to_string(param.index); });

struct EqualCase {
  const char* left;
  const char* right;
  const char* why;
};

class VersionEquality : public ::testing::TestWithParam<EqualCase> {};

TEST_P(VersionEquality, comparesEqual) {
  const auto& row = GetParam();
  EXPECT_EQ(*Version::parse(row.left), *Version::parse(row.right)) << row.why;
}

INSTANTIATE_TEST_SUITE_P(
    Table, VersionEquality,
    ::testing::Values(EqualCase{"1.0", "1.0.0", "missing trailing components count as 0"},
                      EqualCase{"1.01", "1.1", "leading zeros do not count"},
                      EqualCase{"1.0+build.5", "1.0+build.7", "build metadata is ignored"},
                      EqualCase{"1.0-RC1", "1.0rc1", "tags ignore case and separators"},
                      EqualCase{"1.0-pre", "1.0-rc",
                                "pre and c are names of the release candidate"},
                      EqualCase{"1.0alpha", "1.0-A", "alpha and a are one tag"},
                      EqualCase{"1.0-Preview", "1.0.preview", "unknown words ignore case"}),
    [](const auto& param) { return "row" + std::to_string(param.index); });

// Zeros are dropped only at the end, and never the last one left: "1.0.0" gives "1" but "0.0"
// gives "0". The 0 in "2.0.rc" has to stay, because "2.rc" would set rc against 0 at the second
// place and be a lower version. A change from letters to digits starts a new part, so "RC01"
// becomes "rc.1".
TEST(VersionCanonicalText, isOneTextForEqualVersions) {
  for (const auto& [text, canonical] :
       std::vector<std::pair<std::string, std::string>>{{"1.0.0", "1"},
                                                        {"0.0", "0"},
                                                        {"01.002-RC01+build.7", "1.2.rc.1"},
                                                        {"1.0alpha2", "1.0.a.2"},
                                                        {"2.0-Pre", "2.0.rc"},
                                                        {"3_Canary~4", "3.canary.4"}}) {
    EXPECT_EQ(canonical, Version::parse(text)->canonicalText()) << text;
  }
}

// The order must be a strict weak order for every input, or sorting releases and picking the
// newest misbehave. Checked over every triple of a pool of generated versions that mixes numbers
// with leading zeros, known tags in several spellings and unknown words.
std::vector<Version> generatedVersions() {
  static constexpr std::array<const char*, 20> kPieces{
      "0",  "00",    "1",      "01",      "2", "10",  "99999999999999999999",
      "a",  "alpha", "B",      "beta",    "c", "pre", "rc",
      "RC", "dev",   "canary", "preview", "x", "Zz"};
  // The empty separator lets pieces run together: "rc" and "1" make a tag with its number, "1" and
  // "01" make 101, and "a" and "B" make an unknown word.
  static constexpr std::array<const char*, 5> kSeparators{".", "-", "_", "~", ""};
  // The fixed seed repeats the same pool on each run, so a failure can be reproduced. Another
  // standard library may draw other versions from it, as the distributions are not specified
  // exactly.
  std::mt19937 random(20261215);
  auto pick = [&random](const auto& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  std::vector<Version> versions;
  // Counts accepted versions, so a text that parse refuses is simply drawn again. With the eight
  // added below the pool holds 78, which makes 474,552 triples.
  while (versions.size() < 70) {
    std::string text = std::to_string(std::uniform_int_distribution<int>(0, 2)(random));
    const int more = std::uniform_int_distribution<int>(0, 4)(random);
    for (int index = 0; index < more; ++index) {
      text += pick(kSeparators);
      text += pick(kPieces);
    }
    if (std::uniform_int_distribution<int>(0, 5)(random) == 0) text += "+build";
    if (auto version = Version::parse(text)) versions.push_back(*version);
  }
  // These guarantee what chance may not: equal versions with different texts, such as "1.0-pre"
  // and "1.0-rc", and unknown words right beside the tags they resemble.
  for (const char* known :
       {"1.0-canary", "1.0-dev", "1.0-alpha", "1.0-pre", "1.0-preview", "1.0-rc", "1.0", "1.0.0"}) {
    versions.push_back(*Version::parse(known));
  }
  return versions;
}

TEST(VersionOrderProperties, isAStrictWeakOrderAndEqualVersionsAreInterchangeable) {
  const std::vector<Version> versions = generatedVersions();
  for (const Version& a : versions) {
    EXPECT_FALSE(a < a) << "irreflexive: " << a.text();
    EXPECT_EQ(a, *Version::parse(a.canonicalText())) << a.text() << " as " << a.canonicalText();
    for (const Version& b : versions) {
      const auto pair = a.text() + " / " + b.text();
      if (a < b) {
        EXPECT_FALSE(b < a) << "asymmetric: " << pair;
      }
      EXPECT_EQ(!(a < b) && !(b < a), a == b) << "equal means neither is lower: " << pair;
      if (a == b) {
        EXPECT_EQ(a.canonicalText(), b.canonicalText()) << pair;
        // One installation must land in the same group however the release is spelled, so the
        // group may depend on the version's value but not on its text.
        EXPECT_EQ(rolloutGroup("install", a), rolloutGroup("install", b)) << pair;
      }
      for (const Version& c : versions) {
        if (a < b && b < c) {
          EXPECT_LT(a, c) << "transitive: " << pair << " / " << c.text();
        }
        if (a == b && b == c) {
          EXPECT_EQ(a, c) << "equality is transitive: " << pair << " / " << c.text();
        }
        // This is what a strict weak order asks beyond a partial one: if "1.0" equals "1.0.0",
        // both must stand on the same side of any third version.
        if (a == b) {
          EXPECT_EQ(a < c, b < c) << "equal versions order alike: " << pair << " / " << c.text();
        }
      }
    }
  }
}

TEST(VersionParse, refusesWhatIsNotAVersion) {
  for (const char* text : {"", "v1.0", "1.0 beta", "1.0/2", "1.0\n", "-1"}) {
    EXPECT_FALSE(Version::parse(text)) << '"' << text << '"';
  }
  // The digits themselves are no reason to refuse, since the order table parses a number of 21
  // digits; only the length, one past the limit, is left.
  EXPECT_FALSE(Version::parse(std::string(129, '1'))) << "longer than 128 characters";
}

}  // namespace
}  // namespace updater
