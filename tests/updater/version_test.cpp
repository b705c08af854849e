#include "updater/version.h"

#include <gtest/gtest.h>

namespace updater {
namespace {

struct OrderCase {
  const char* lower;
  const char* higher;
  const char* why;
};

class VersionOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(VersionOrder, OrdersBothWays) {
  const auto& row = GetParam();
  const auto lower = Version::parse(row.lower);
  const auto higher = Version::parse(row.higher);
  ASSERT_TRUE(lower && higher) << row.why;
  EXPECT_LT(*lower, *higher) << row.why;
  EXPECT_GT(*higher, *lower) << row.why;
  EXPECT_NE(*lower, *higher) << row.why;
}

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

TEST_P(VersionEquality, ComparesEqual) {
  const auto& row = GetParam();
  EXPECT_EQ(*Version::parse(row.left), *Version::parse(row.right)) << row.why;
}

INSTANTIATE_TEST_SUITE_P(
    Table, VersionEquality,
    ::testing::Values(EqualCase{"1.0", "1.0.0", "missing trailing components count as 0"},
                      EqualCase{"1.01", "1.1", "leading zeros do not count"},
                      EqualCase{"1.0+build.5", "1.0+build.7", "build metadata is ignored"},
                      EqualCase{"1.0-RC1", "1.0rc1", "tags ignore case and separators"}),
    [](const auto& param) { return "row" + std::to_string(param.index); });

TEST(VersionParse, RefusesWhatIsNotAVersion) {
  for (const char* text : {"", "v1.0", "1.0 beta", "1.0/2", "1.0\n", "-1"}) {
    EXPECT_FALSE(Version::parse(text)) << '"' << text << '"';
  }
  EXPECT_FALSE(Version::parse(std::string(129, '1'))) << "longer than 128 characters";
}

}  // namespace
}  // namespace updater
