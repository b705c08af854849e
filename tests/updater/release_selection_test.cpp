/*
 * Checks which release of a feed an install is offered and how failed releases are remembered. The
 * helpers build releases and a context around one fixed instant, pass them to selectRelease and
 * reduce the answer to a version text, so a case is a list of releases, a context and an expected
 * string. Contexts are made afresh and then altered, so no test changes what another sees. Later
 * tests cover the bounded list of failures and the phased rollout.
 */
#include "updater/release_selection.h"

#include <gtest/gtest.h>

#include "test_publisher.h"

namespace updater {
namespace {

using std::chrono::hours;

// A fixed instant, about 57 years after the epoch, replaces the clock, so publication ages and
// rollout turns come out the same on each run.
const foundation::WallTime kNow{hours(500'000)};

// Published an hour before kNow and given a download, so downloads[0] exists wherever a test
// alters or fingerprints it.
Release release(const std::string& version, const std::string& os = "linux") {
  Release made = testing::makeRelease(version, kNow - hours(1));
  made.downloads.push_back(Download{os, "x86_64", "https://e/" + version, 1, "t", {}});
  return made;
}

SelectionContext context() {
  return SelectionContext{.platform = {"linux", "x86_64"},
                          .runningVersion = *Version::parse("1.0"),
                          .osVersion = Version::parse("6.1"),
                          .channels = {},
                          .skippedVersion = std::nullopt,
                          .installId = "install-a",
                          .now = kNow};
}

std::string selected(const std::vector<Release>& releases, const SelectionContext& context) {
  Feed feed;
  feed.releases = releases;
  const auto offer = selectRelease(feed, context);
  return offer ? offer->release.version.text() : "none";
}

TEST(ReleaseSelection, offersTheNewestApplicableRelease) {
  auto skipped = context();
  skipped.skippedVersion = Version::parse("1.2");
  auto beta = context();
  beta.channels = {"beta"};
  auto oldOs = context();
  // 5.10 is below the minimum of 6.0 set on needsNewOs, while the default context's 6.1 meets it.
  oldOs.osVersion = Version::parse("5.10");
  auto unknownOs = context();
  unknownOs.osVersion.reset();

  Release needsNewOs = release("1.3");
  needsNewOs.minimumOsVersion = Version::parse("6.0");
  Release betaOnly = release("1.3");
  betaOnly.channel = "beta";
  Release criticalSkipped = release("1.2");
  // The flag does not enter the match against failed releases: the record below is made from a
  // plain 1.2, yet the table expects it to hold back this critical one.
  criticalSkipped.critical = true;
  auto failed = context();
  failed.failedReleases = {
      FailedRelease{"1.2", releaseFingerprint({release("1.2"), release("1.2").downloads[0]})}};
  // Same version, one signature byte changed: the fingerprint no longer matches the remembered
  // failure, so 1.2 counts as a new build. Matching by version alone would hold it back.
  Release rebuilt = release("1.2");
  rebuilt.downloads[0].signature[0] = 1;

  struct Row {
    std::vector<Release> releases;
    SelectionContext context;
    std::string expected;
    const char* why;
  };
  for (const Row& row : std::vector<Row>{
           {{release("0.9"), release("1.0")}, context(), "none", "nothing newer than running"},
           {{release("1.1"), release("1.3"), release("1.2")},
            context(),
            "1.3",
            "newest wins, in any order"},
           {{release("1.1"), release("1.2", "windows")},
            context(),
            "1.1",
            "other platform only for the newest"},
           {{release("1.2", "windows")}, context(), "none", "other platform only"},
           {{release("1.1"), release("1.2")}, skipped, "1.1", "skipped version is passed over"},
           {{criticalSkipped}, skipped, "1.2", "critical release ignores the skip"},
           {{release("1.1"), release("1.2")}, failed, "1.1", "release that failed is passed over"},
           {{criticalSkipped}, failed, "none", "a critical release that failed is passed over too"},
           {{rebuilt}, failed, "1.2", "a new build of the failed release is offered"},
           {{release("1.1"), betaOnly}, context(), "1.1", "beta channel not followed"},
           {{release("1.1"), betaOnly}, beta, "1.3", "beta channel followed"},
           {{release("1.1"), needsNewOs}, oldOs, "1.1", "system too old for the newest"},
           {{needsNewOs}, context(), "1.3", "system new enough"},
           {{needsNewOs}, unknownOs, "none", "unknown system version is not assumed to be enough"},
           {{release("1.0.0")}, context(), "none", "1.0.0 equals the running 1.0"},
           {{release("1.1b1")}, context(), "1.1b1", "a pre-release newer than running"}}) {
    EXPECT_EQ(row.expected, selected(row.releases, row.context)) << row.why;
  }
}

// Needs at least one download, since the fingerprint covers the release paired with downloads[0].
FailedRelease failureOf(const Release& failed) {
  return {.version = failed.version.text(),
          .fingerprint = releaseFingerprint({failed, failed.downloads[0]})};
}

// Two releases that both fail here are not offered in turn for ever; what makes a build is what
// is signed about it, not where it is fetched from.
TEST(ReleaseSelection, everyReleaseThatFailedIsLeftOutWhereverItIsServedFrom) {
  auto bothFailed = context();
  bothFailed.failedReleases = {failureOf(release("1.2")), failureOf(release("1.1"))};
  EXPECT_EQ("none", selected({release("1.1"), release("1.2")}, bothFailed));
  EXPECT_EQ("1.3", selected({release("1.1"), release("1.2"), release("1.3")}, bothFailed));

  Release moved = release("1.2");
  // Only the address changes; the signature stays, so the fingerprint is still that of the failed
  // 1.2.
  moved.downloads[0].url = "https://mirror.example/1.2?token=abc";
  auto oneFailed = context();
  oneFailed.failedReleases = {failureOf(release("1.2"))};
  EXPECT_EQ("1.1", selected({release("1.1"), moved}, oneFailed)) << "a new address, the same build";

  // What an earlier version remembered, with the address in its fingerprint, still holds.
  auto earlier = context();
  earlier.failedReleases = {
      {.version = "1.2",
       .fingerprint = addressedFingerprint({release("1.2"), release("1.2").downloads[0]}),
       .addressed = true}};
  EXPECT_EQ("1.1", selected({release("1.1"), release("1.2")}, earlier));
  EXPECT_EQ("1.2", selected({release("1.1"), moved}, earlier))
      << "that fingerprint covered the address, so a new one is a new release to it";
}

TEST(ReleaseSelection, theNewestFailuresAreKeptAndOneFailingAgainBecomesTheNewest) {
  std::vector<FailedRelease> failures;
  for (int minor = 1; minor <= 10; ++minor) {
    failures = withFailure(std::move(failures), failureOf(release("1." + std::to_string(minor))));
  }
  // Ten failures went in, oldest first. With 1.1 and 1.2 dropped from the front, 1.3 to 1.10
  // remain, which puts the limit at eight.
  ASSERT_EQ(kRememberedFailures, failures.size());
  EXPECT_EQ("1.3", failures.front().version) << "the two oldest are forgotten";
  EXPECT_EQ("1.10", failures.back().version);
  // 1.5 is already in the list, so it moves to the back instead of being added: 1.3, 1.4, 1.6 to
  // 1.10, 1.5. Nothing is pushed out, hence 1.3 still leads.
  failures = withFailure(std::move(failures), failureOf(release("1.5")));
  EXPECT_EQ(kRememberedFailures, failures.size()) << "not remembered twice";
  EXPECT_EQ("1.5", failures.back().version);
  EXPECT_EQ("1.3", failures.front().version);
}

TEST(ReleaseSelection, phasedRolloutReachesEachGroupInTurn) {
  Release phased = release("1.1");
  phased.published = kNow;
  phased.phasedRolloutInterval = hours(24);
  auto install = context();
  install.installId = "install-with-some-group";
  const int group = rolloutGroup(install.installId, phased.version);
  ASSERT_GE(group, 0);
  ASSERT_LT(group, kPhasedRolloutGroups);
  EXPECT_EQ(group, rolloutGroup(install.installId, phased.version)) << "stable per install";

  // A group's turn starts at publication plus group times interval, the boundary included: group 2
  // waits 48 hours, group 0 not at all.
  install.now = kNow + group * hours(24);
  EXPECT_EQ("1.1", selected({phased}, install)) << "its group's turn has come";
  if (group > 0) {
    install.now = kNow + group * hours(24) - std::chrono::seconds(1);
    EXPECT_EQ("none", selected({phased}, install)) << "one second before its group's turn";
    phased.critical = true;
    EXPECT_EQ("1.1", selected({phased}, install)) << "critical releases are not phased";
  }

  // The groups spread installs over every phase.
  std::set<int> groups;
  for (int index = 0; index < 200; ++index) {
    groups.insert(rolloutGroup("install-" + std::to_string(index), phased.version));
  }
  EXPECT_EQ(static_cast<std::size_t>(kPhasedRolloutGroups), groups.size());
}

TEST(ReleaseSelection, phasedRolloutHoldsAtTheEndsOfWallTime) {
  // The longest interval a feed may give, for a release published just before wall time ends:
  // its later groups' turns lie past the end, so they are not reached.
  Release phased = release("1.1");
  phased.phasedRolloutInterval = hours(24 * 365);
  phased.published = foundation::WallTime::max() - hours(3);
  auto lateGroup = context();
  // Tries ids until one falls in group 2 or later. The id from context() is tested first; index 0
  // then gives install-0.
  for (int index = 0; rolloutGroup(lateGroup.installId, phased.version) < 2; ++index) {
    lateGroup.installId = "install-" + std::to_string(index);
  }
  // One hour before wall time ends. The turn would come at least 2 * 8760 hours after publication,
  // with only 3 hours left, so a plain sum would overflow.
  lateGroup.now = phased.published + hours(2);
  EXPECT_EQ("none", selected({phased}, lateGroup)) << "its turn lies past the end of wall time";

  // Published at the start of wall time and checked centuries later.
  phased.published = foundation::WallTime::min();
  // Here the age is what does not fit: kNow lies after the epoch, so its distance from the
  // earliest wall time exceeds the largest duration. The turn must still count as reached.
  lateGroup.now = kNow;
  EXPECT_EQ("1.1", selected({phased}, lateGroup)) << "its turn came centuries ago";
}

}  // namespace
}  // namespace updater
