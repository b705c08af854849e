/*
 * Checks where the updater keeps its files and which folders it accepts for them. The first two
 * tests fork a child without the home and XDG variables and compare the text it prints: a cache
 * folder or the reason for a refusal. The other two call ensurePrivateFolder in this process on
 * temporary trees, then look at the modes, the path blamed and what is on disk. The tests that
 * change user or give files away need root and are skipped without it.
 */
#include "system/user_folders.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "child_process.h"
#include "foundation/event_loop.h"
#include "foundation/main_loop.h"
#include "system/private_folder.h"
#include "task_outcome.h"
#include "temporary_folder.h"
#include "updater/ui/shared_updater.h"

namespace updater {
namespace {

namespace fs = std::filesystem;

// A user id that no account has: what a service or a container may run as.
constexpr uid_t kStranger = 54321;

mode_t modeOf(const fs::path& folder) {
  struct stat status {};
  ::lstat(folder.c_str(), &status);
  // The mask drops the file type, so a folder's 040700 becomes 0700, while a sticky or
  // set-group-id bit would still show. A failed lstat leaves the zeroed status, and 0 matches no
  // mode expected here.
  return status.st_mode & 07777;
}

// Runs `body` in a child process with the environment's folders unset; the child's answer, or
// why it ended otherwise.
template <typename Body>
std::string inChildWithoutFolders(Body body) {
  testsupport::ChildProcess child = testsupport::ChildProcess::fork(
      [&] {
        const std::string answer = body();
        std::fwrite(answer.data(), 1, answer.size(), stdout);
        return 0;
      },
      {.environment = {{"HOME", std::nullopt},
                       {"XDG_CONFIG_HOME", std::nullopt},
                       {"XDG_CACHE_HOME", std::nullopt}},
       .captureOutput = true});
  const int status = child.wait();
  // The exit code means something only after a normal exit, so WIFEXITED comes first. A crash
  // becomes a text that no test expects.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? child.output() : "the child failed";
}

TEST(UserFolders, withoutHomeComeFromThePasswordDatabaseNeverTheTemporaryFolder) {
  const passwd* account = ::getpwuid(::geteuid());
  ASSERT_NE(nullptr, account);
  const std::string expected = fs::path(account->pw_dir) / ".cache/org.example.app";
  EXPECT_EQ(expected, inChildWithoutFolders([] {
              auto folder = detail::userCacheFolder("org.example.app");
              return folder ? folder->string() : folder.error();
            }));
}

TEST(UserFolders, aUserWithoutAHomeHasUpdatesRefusedWithTheReason) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become a user without an account";
  ASSERT_EQ(nullptr, ::getpwuid(kStranger));
  const std::string answer = inChildWithoutFolders([] {
    // Root given up this way cannot be regained, so it happens in the child, and before the
    // updater is first used there, so that its folder is looked up as user 54321.
    if (::setuid(kStranger) != 0) return std::string("cannot become the stranger");
    foundation::VirtualClock clock;
    foundation::ManualEventLoop loop(clock);
    foundation::setMainLoop(&loop);
    testing::TaskOutcome outcome;
    testing::startTask(ui::sharedUpdater().setFeedUrl("https://example.org/appcast.xml"), outcome);
    return outcome.error;
  });
  EXPECT_EQ(
      "updates are off: HOME is not set and the password database has no home folder for "
      "user 54321, so the updater has no folder of its own",
      answer);
}

TEST(PrivateFolder, missingFoldersAreMadeForThisUserOnly) {
  testing::TemporaryFolder home;
  // With a mask of 077, even a folder asked for with 0777 would come out as 0700 and the test
  // would prove nothing. The mask belongs to the whole process, so it is put back before an
  // assertion can leave the test.
  const mode_t previousMask = ::umask(0);
  const auto made = detail::ensurePrivateFolder(home / "cache/org.example.app/updates");
  ::umask(previousMask);
  ASSERT_EQ(std::nullopt, made);
  EXPECT_EQ(0700u, modeOf(home / "cache"));
  EXPECT_EQ(0700u, modeOf(home / "cache/org.example.app/updates"));
  EXPECT_EQ(std::nullopt, detail::ensurePrivateFolder(home / "cache/org.example.app/updates"))
      << "a folder that is already private is fine";
}

TEST(PrivateFolder, aFolderOrLinkOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  testing::TemporaryFolder shared;
  // Another user got there first: the folder itself, a folder on the way, or a link in its place.
  fs::create_directories(shared / "planted/org.example.app");
  ASSERT_EQ(0, ::chown((shared / "planted/org.example.app").c_str(), kStranger, kStranger));
  fs::create_directories(shared / "parent/org.example.app");
  // Only the folder on the way changes hands; the one inside it stays this user's. A check of the
  // innermost existing folder alone would miss it.
  ASSERT_EQ(0, ::chown((shared / "parent").c_str(), kStranger, kStranger));
  fs::create_directories(shared / "theirs");
  fs::create_directory_symlink(shared / "theirs", shared / "linked");
  fs::create_directories(shared / "elsewhere");
  // lchown changes the link and not its target, so "theirs" still belongs to this user and only
  // the link's owner can cause the refusal.
  ASSERT_EQ(0, ::lchown((shared / "linked").c_str(), kStranger, kStranger));
  fs::create_directory_symlink(shared / "elsewhere", shared / "own-link");

  struct Case {
    fs::path folder;
    fs::path blamed;  // empty: accepted
  };
  const std::vector<Case> cases = {
      {shared / "planted/org.example.app", shared / "planted/org.example.app"},
      {shared / "parent/org.example.app/updates", shared / "parent"},
      {shared / "linked/updates", shared / "linked"},
      {shared / "own-link/updates", {}},
  };
  for (const Case& c : cases) {
    const auto refused = detail::ensurePrivateFolder(c.folder);
    if (c.blamed.empty()) {
      EXPECT_EQ(std::nullopt, refused) << "a link of this user's own is followed";
    } else {
      EXPECT_EQ(c.blamed.string() +
                    ": belongs to user 54321, not to this user; the updater "
                    "keeps its files only in folders of its own",
                refused.value_or("accepted"));
    }
  }
  EXPECT_FALSE(fs::exists(shared / "parent/org.example.app/updates")) << "nothing made inside";
  EXPECT_FALSE(fs::exists(shared / "theirs/updates"));
}

}  // namespace
}  // namespace updater
