/*
 * Checks that the updater's state survives being saved and loaded, and what happens when it can't
 * be. Each test gets its own folder, a store on a file in it, and a list that collects the store's
 * warnings. Damaged or unreadable files are put in place by writing text or changing permissions,
 * then loaded. The tests look at the returned state, the warnings and the files left on disk,
 * because a loss must be both survived and reported.
 */
#include "updater/state_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "temporary_folder.h"

namespace updater {
namespace {

// The order of the members matters: the store is built from the folder's path and its callback
// writes to `warnings`, so both come before it and outlive it.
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
  state.failedReleases = {
      FailedRelease{.version = "1.2.0", .fingerprint = "ffeeddcc", .addressed = true},
      FailedRelease{"1.3.0", "00112233445566778899aabbccddeeff"},
      FailedRelease{"1.3.1-rc.1", "0123"}};
  // The first serial is 2^64 - 1, the largest 64-bit value, which reading through a signed type
  // would lose.
  state.highestSerials = {{PublicKey{1, 2, 3}, 18'446'744'073'709'551'615u}, {PublicKey{4}, 7}};
  state.feedValidators = {"\"65a1-1f\"", "Tue, 04 Mar 2025 10:00:00 GMT"};
  // The address holds an "=" itself, so its line must be split at the first one only.
  state.validatedFeedUrl = "https://example.org/appcast.xml?a=b";
  state.installId = "0123456789abcdef";
  // `save` returns the error text, or nothing on success, so a false result means the state was
  // saved.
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

// The name the store gives a damaged file: "updater-state.damaged" for 0,
// "updater-state.damaged-1" for 1. `+=` extends the file name, where `/` would add a folder level.
std::filesystem::path asideCopy(const std::filesystem::path& file, int number) {
  std::filesystem::path aside = file;
  aside += number == 0 ? ".damaged" : ".damaged-" + std::to_string(number);
  return aside;
}

// A damaged file is kept for whoever wants to look at it, never overwritten, and a fresh state is
// saved in its place.
TEST_F(StateStoreTest, aDamagedFileIsMovedAsideNeverOverAnEarlierOneAndTheUpdaterStartsAfresh) {
  const std::vector<std::string> damaged = {
      "format=1\nlastCheck=yesterday\n", "garbage\x01\x02", "lastCheck=5\n",
      "format=1\nno equals sign\n",
      // Seconds past what wall time holds, which a plain conversion wraps into the past.
      "format=1\nlastCheck=9223372036854775807\n", "format=1\nlastCheck=-9300000000\n",
      "format=1\nserial.abc=5\n", "format=1\nfailedRelease=no-version\n"};
  // Copies from earlier rounds stay in the folder, so the round's index is also the number of its
  // copy: the third text ends up in ".damaged-2". The state saved at the end of a round is what
  // the next one overwrites with damage, and what the last load reads.
  for (std::size_t index = 0; index < damaged.size(); ++index) {
    SCOPED_TRACE(damaged[index]);
    warnings.clear();
    testing::writeFile(store.file(), damaged[index]);
    const UpdaterState state = store.load();
    EXPECT_FALSE(state.lastCheck);
    EXPECT_TRUE(store.lostState());
    ASSERT_EQ(1u, warnings.size());
    EXPECT_NE(std::string::npos, warnings[0].find("damaged")) << warnings[0];
    EXPECT_EQ(damaged[index], testing::readFile(asideCopy(store.file(), static_cast<int>(index))));
    EXPECT_EQ(std::nullopt, store.save(state));
  }
  EXPECT_FALSE(store.load().lastCheck);
  EXPECT_FALSE(store.lostState()) << "what it saved reads back";
}

// As an ordinary user (root reads and renames through permissions): a file the system refuses to
// read is moved aside too; one that cannot be moved either is never saved over.
TEST_F(StateStoreTest, anUnreadableFileIsMovedAsideOrElseNeverSavedOver) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads and renames whatever the permissions";
  UpdaterState state = store.load();
  state.highestSerials[PublicKey{9}] = 12;
  ASSERT_EQ(std::nullopt, store.save(state));
  ::chmod(store.file().c_str(), 0);
  EXPECT_EQ(UpdaterState{}.highestSerials, store.load().highestSerials);
  EXPECT_TRUE(store.lostState());
  ASSERT_EQ(1u, warnings.size());
  EXPECT_NE(std::string::npos, warnings[0].find("cannot be read")) << warnings[0];
  EXPECT_TRUE(std::filesystem::exists(asideCopy(store.file(), 0)));
  EXPECT_FALSE(std::filesystem::exists(store.file()));

  // `state` still holds serial 12, so this puts a good file back. With the file unreadable and its
  // folder closed to changes, the next load can neither read it nor move it aside.
  ASSERT_EQ(std::nullopt, store.save(state));
  ::chmod(store.file().c_str(), 0);
  ::chmod(store.file().parent_path().c_str(), 0500);
  const UpdaterState kept = store.load();
  const auto refused = store.save(kept);
  ::chmod(store.file().parent_path().c_str(), 0700);
  ::chmod(store.file().c_str(), 0600);
  // Checked only once the permissions are back, since a failed ASSERT leaves the test at once and
  // the folder would stay closed to its own removal.
  ASSERT_TRUE(refused);
  EXPECT_NE(std::string::npos, refused->find("not saved over")) << *refused;
  EXPECT_NE(std::string::npos, warnings.back().find("kept as it is")) << warnings.back();
  EXPECT_EQ(state.highestSerials, store.load().highestSerials) << "the serials are still there";
}

TEST_F(StateStoreTest, validatorsWithControlCharactersAreDroppedAndTheRestIsSaved) {
  UpdaterState state = store.load();
  state.lastCheck = foundation::WallTime(std::chrono::seconds(1'741'082'400));
  state.highestSerials[PublicKey{9}] = 12;
  state.validatedFeedUrl = "https://example.org/appcast.xml";
  // In turn: a carriage return in the ETag, a line feed in the date, a delete character beside a
  // lone tab, and an ETag one character over the limit. Only the validators may suffer; the last
  // check and the serials must come back each time.
  for (const CacheValidators& sent :
       {CacheValidators{"\"a\rb\"", "Tue, 04 Mar 2025 10:00:00 GMT"},
        CacheValidators{"\"ab\"", "Tue, 04 Mar\n2025"}, CacheValidators{"\"a\x7f\"", "\t"},
        CacheValidators{std::string(kLongestValidator + 1, 'e'), ""}}) {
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

TEST_F(StateStoreTest, readsWhatEarlierVersionsWrote) {
  // The old single serial names no key, so it is kept apart from the serials by key. The two
  // separate failure lines become one failed release.
  testing::writeFile(store.file(),
                     "format=1\nhighestSerial=41\nfailedFingerprint=00ff\nfailedVersion=1.1\n"
                     "etag=" +
                         std::string(kLongestValidator + 1, 'e') + "\n");
  const UpdaterState state = store.load();
  EXPECT_TRUE(warnings.empty()) << "an over-long ETag is dropped, not damage";
  EXPECT_EQ(41u, state.unscopedSerial);
  EXPECT_TRUE(state.highestSerials.empty());
  EXPECT_EQ(
      (std::vector<FailedRelease>{{.version = "1.1", .fingerprint = "00ff", .addressed = true}}),
      state.failedReleases);
  EXPECT_EQ("", state.feedValidators.etag);
}

TEST_F(StateStoreTest, replacesTheFileWholeAndLeavesNoTemporaryFiles) {
  UpdaterState state = store.load();
  ASSERT_FALSE(store.save(state));
  state.skippedVersion = "2.0";
  // The second save meets an existing file, the case in which a leftover temporary file or an
  // unreplaced one would show.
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
  // Written as it is, this value would start a second line and replace the install id on the next
  // load.
  state.skippedVersion = "1.0\ninstallId=forged";
  const auto refused = store.save(state);
  ASSERT_TRUE(refused);
  EXPECT_NE(std::string::npos, refused->find("line break"));
  EXPECT_EQ("1.0", store.load().skippedVersion);

  if (::geteuid() != 0) {  // root writes through permissions
    ::chmod(store.file().parent_path().c_str(), 0500);
    // The file itself is still writable. The save must fail because the folder takes no new file,
    // and the old content must remain.
    state.skippedVersion = "3.0";
    EXPECT_TRUE(store.save(state));
    ::chmod(store.file().parent_path().c_str(), 0700);
    EXPECT_EQ("1.0", store.load().skippedVersion);
  }
}

}  // namespace
}  // namespace updater
