/*
 * Checks atomic writes and whole-file reads against a real folder. The fixture makes a folder with
 * a random name for each test and removes it with its content afterwards. A write returns no value
 * on success and the error text otherwise, while a read returns either the content with an exists
 * flag or an error.
 */
#include "foundation/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace foundation {
namespace {

namespace fs = std::filesystem;

struct FilesTest : ::testing::Test {
  FilesTest() {
    std::random_device random;
    folder = fs::temp_directory_path() / ("files-test-" + std::to_string(random()));
    // create_directory returns false for a folder that is there already, so a name drawn twice
    // stops the test instead of sharing another run's files.
    if (!fs::create_directory(folder)) throw std::runtime_error("cannot make a folder");
  }
  ~FilesTest() override { fs::remove_all(folder); }

  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
      found.insert(entry.path().filename().string());
    return found;
  }
  std::string contentOf(const fs::path& file) const {
    auto content = readWholeFile(file);
    // Failure and absence both give this marker, so a comparison with real content fails with
    // something readable.
    return content && content->exists ? content->bytes : "<unreadable>";
  }
#ifndef _WIN32
  static unsigned modeOf(const fs::path& file) {
    struct stat status {};
    ::stat(file.c_str(), &status);
    // Drops the file type bits and keeps the permission bits with setuid, setgid and sticky.
    return status.st_mode & 07777;
  }
#endif

  fs::path folder;
};

TEST_F(FilesTest, aWriteReplacesTheFileAndLeavesNoTemporaryFile) {
  const fs::path file = folder / "settings";
  ASSERT_EQ(std::nullopt, writeFileAtomically(file, "old", 0644));
  ASSERT_EQ(std::nullopt, writeFileAtomically(file, "new", 0600));
  EXPECT_EQ("new", contentOf(file));
  EXPECT_EQ(std::set<std::string>{"settings"}, names()) << "no temporary file is left";
}

TEST_F(FilesTest, aWriteGivesExactlyTheModeAsked) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows files have no modes";
#else
  const fs::path file = folder / "settings";
  // With this mask a plain create would turn 0644 into 0600, which the check below would notice.
  // The mask belongs to the whole process, so it is put back before the first assertion, which
  // could leave the test early.
  const mode_t previousMask = ::umask(077);
  const auto first = writeFileAtomically(file, "old", 0644);
  ::umask(previousMask);
  ASSERT_EQ(std::nullopt, first);
  EXPECT_EQ(0644u, modeOf(file)) << "the umask does not narrow the mode";

  ASSERT_EQ(std::nullopt, writeFileAtomically(file, "new", 0600));
  EXPECT_EQ(0600u, modeOf(file));
#endif
}

TEST_F(FilesTest, keepingAnExistingFileRefusesTheWriteAndLeavesTheFileAsItWas) {
  const fs::path file = folder / "key.pem";
  ASSERT_EQ(std::nullopt, writeFileAtomically(file, "precious", 0600, ExistingFile::keep));
  // The second write reports an error and leaves neither changed content nor a temporary file, as
  // the two checks after it show.
  EXPECT_EQ(file.string() + ": exists already; not replaced",
            writeFileAtomically(file, "other", 0600, ExistingFile::keep));
  EXPECT_EQ("precious", contentOf(file));
  EXPECT_EQ(std::set<std::string>{"key.pem"}, names());
}

TEST_F(FilesTest, aFailedWriteNamesTheFileAndWhy) {
  // The parent folder does not exist; the write reports that and does not create it.
  const fs::path file = folder / "missing" / "feed.xml";
  EXPECT_EQ(file.string() + ": cannot write: No such file or directory",
            writeFileAtomically(file, "x", 0644));
}

TEST_F(FilesTest, readsTellAMissingFileFromAFailure) {
  ASSERT_EQ(std::nullopt, writeFileAtomically(folder / "three", "abc", 0644));
  fs::create_directory(folder / "sub");
  struct Case {
    fs::path file;
    std::size_t maxBytes;
    std::string expected;  // the content, or the error
  };
  // The limit is inclusive: three bytes pass with a limit of 3 and fail with 2. The failure is an
  // error, not a shortened content.
  const std::vector<Case> cases = {
      {folder / "three", 3, "abc"},
      {folder / "three", 2, (folder / "three").string() + ": larger than 2 bytes"},
      {folder / "sub", 100, (folder / "sub").string() + ": not a regular file"},
  };
  for (const Case& c : cases) {
    auto content = readWholeFile(c.file, c.maxBytes);
    EXPECT_EQ(c.expected, content ? content->bytes : content.error()) << c.file;
  }
  auto missing = readWholeFile(folder / "absent");
  ASSERT_TRUE(missing) << "a missing file is no failure";
  EXPECT_FALSE(missing->exists);
}

}  // namespace
}  // namespace foundation
