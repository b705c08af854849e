#include "updater/state_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "temporary_folder.h"

namespace updater {
namespace {

struct StateStoreTest : ::testing::Test {
  testing::TemporaryFolder folder;
  std::vector<std::string> warnings;
  StateStore store{folder / "config/org.example.counter/updater-state",
                   [this](const std::string& warning) { warnings.push_back(warning); }};
};

TEST_F(StateStoreTest, savesAndLoadsEveryField) {
  UpdaterState state;
  state.lastCheck = foundation::WallTime(std::chrono::seconds(1'741'082'400));
  state.skippedVersion = "1.2.0";
  state.failedRelease = FailedRelease{"1.3.0", "00112233445566778899aabbccddeeff"};
  state.highestSerials = {{PublicKey{1, 2, 3}, 18'446'744'073'709'551'615u}, {PublicKey{4}, 7}};
  state.feedValidators = {"\"65a1-1f\"", "Tue, 04 Mar 2025 10:00:00 GMT"};
  state.validatedFeedUrl = "https://example.org/appcast.xml?a=b";
  state.installId = "0123456789abcdef";
  ASSERT_FALSE(store.save(state));
  EXPECT_EQ(state, store.load());
  EXPECT_TRUE(warnings.empty());
}

TEST_F(StateStoreTest, startsAfreshWithoutAFileAndMakesAnInstallId) {
  const UpdaterState state = store.load();
  EXPECT_FALSE(state.lastCheck);
  EXPECT_EQ(32u, state.installId.size());
  EXPECT_NE(state.installId, store.load().installId) << "random, until it is saved";
  EXPECT_TRUE(warnings.empty()) << "a missing file is not damage";
}

TEST_F(StateStoreTest, resetsADamagedFileWithAWarning) {
  for (const std::string damaged :
       {"format=1\nlastCheck=yesterday\n", "garbage\x01\x02", "lastCheck=5\n",
        "format=1\nno equals sign\n",
        // Seconds past what wall time holds, which a plain conversion wraps into the past.
        "format=1\nlastCheck=9223372036854775807\n", "format=1\nlastCheck=-9300000000\n",
        "format=1\nserial.abc=5\n"}) {
    warnings.clear();
    testing::writeFile(store.file(), damaged);
    const UpdaterState state = store.load();
    EXPECT_FALSE(state.lastCheck) << damaged;
    ASSERT_EQ(1u, warnings.size()) << damaged;
    EXPECT_NE(std::string::npos, warnings[0].find("damaged")) << warnings[0];
  }
}

TEST_F(StateStoreTest, validatorsWithControlCharactersAreDroppedAndTheRestIsSaved) {
  UpdaterState state = store.load();
  state.lastCheck = foundation::WallTime(std::chrono::seconds(1'741'082'400));
  state.highestSerials[PublicKey{9}] = 12;
  state.validatedFeedUrl = "https://example.org/appcast.xml";
  for (const CacheValidators& sent :
       {CacheValidators{"\"a\rb\"", "Tue, 04 Mar 2025 10:00:00 GMT"},
        CacheValidators{"\"ab\"", "Tue, 04 Mar\n2025"}, CacheValidators{"\"a\x7f\"", "\t"}}) {
    state.feedValidators = sent;
    ASSERT_EQ(std::nullopt, store.save(state)) << sent.etag;
    const UpdaterState loaded = store.load();
    EXPECT_EQ(state.lastCheck, loaded.lastCheck) << sent.etag;
    EXPECT_EQ(state.highestSerials, loaded.highestSerials) << sent.etag;
    EXPECT_EQ(storableValidators(sent), loaded.feedValidators) << sent.etag;
    EXPECT_TRUE(loaded.feedValidators.etag.empty() || loaded.feedValidators.lastModified.empty());
  }
  EXPECT_TRUE(warnings.empty());
}

TEST_F(StateStoreTest, readsTheOneSerialOfEarlierFiles) {
  testing::writeFile(store.file(), "format=1\nhighestSerial=41\n");
  const UpdaterState state = store.load();
  EXPECT_EQ(41u, state.unscopedSerial);
  EXPECT_TRUE(state.highestSerials.empty());
}

TEST_F(StateStoreTest, replacesTheFileWholeAndLeavesNoTemporaryFiles) {
  UpdaterState state = store.load();
  ASSERT_FALSE(store.save(state));
  state.skippedVersion = "2.0";
  ASSERT_FALSE(store.save(state));
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(store.file().parent_path())) {
    names.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(std::vector<std::string>{"updater-state"}, names);
  EXPECT_EQ("2.0", store.load().skippedVersion);
}

TEST_F(StateStoreTest, aFailedSaveKeepsTheOldFileAndSaysWhy) {
  UpdaterState state = store.load();
  state.skippedVersion = "1.0";
  ASSERT_FALSE(store.save(state));
  state.skippedVersion = "1.0\ninstallId=forged";
  const auto refused = store.save(state);
  ASSERT_TRUE(refused);
  EXPECT_NE(std::string::npos, refused->find("line break"));
  EXPECT_EQ("1.0", store.load().skippedVersion);

  if (::geteuid() != 0) {  // root writes through permissions
    ::chmod(store.file().parent_path().c_str(), 0500);
    state.skippedVersion = "3.0";
    EXPECT_TRUE(store.save(state));
    ::chmod(store.file().parent_path().c_str(), 0700);
    EXPECT_EQ("1.0", store.load().skippedVersion);
  }
}

}  // namespace
}  // namespace updater
