// The tool's progress bar while signing: shown on a terminal, and only for large files.
#include <pty.h>
#include <unistd.h>

#include <array>

#include "publisher_fixture.h"

namespace tools::testing {
namespace {

using updater::testing::writeFile;

using SignatureTest = PublisherTest;

// Runs the same signing twice, with standard error on a pseudo-terminal and then in a file, and
// expects the bar only the first time.
TEST_F(SignatureTest, progressBarOnlyOnATerminalAndForLargeFiles) {
  const auto key = makeKey("release.pem");
  const auto large = folder / "large.tar.gz";
  // The 17 MiB return in "100% 17/17 MiB" below, so the two numbers change together.
  writeFile(large, std::string(std::size_t{17} * 1024 * 1024, 'x'));
  int controller = -1;
  int terminal = -1;
  std::array<char, 256> name{};
  ASSERT_EQ(0, ::openpty(&controller, &terminal, name.data(), nullptr, nullptr));
  const ProgramRun onTerminal =
      tool({"sign", "--key", key.string(), large.string()}, {.stderrTerminal = name.data()});
  std::string shown;
  std::array<char, 4096> buffer{};
  ::close(terminal);
  // The tool has ended and the test's own terminal descriptor is closed, so on Linux read() fails
  // once the written text is used up, which ends the loop. With that descriptor open it would
  // block.
  for (ssize_t got; (got = ::read(controller, buffer.data(), buffer.size())) > 0;)
    shown.append(buffer.data(), got);
  ::close(controller);
  EXPECT_EQ(0, onTerminal.exitCode) << describe(onTerminal);
  EXPECT_NE(std::string::npos, shown.find("large.tar.gz [")) << shown;
  EXPECT_NE(std::string::npos, shown.find("100% 17/17 MiB")) << shown;

  const ProgramRun onFile = tool({"sign", "--key", key.string(), large.string()});
  EXPECT_EQ("", onFile.err) << "no bar when standard error is not a terminal";
  EXPECT_EQ(onTerminal.out, onFile.out);
}

}  // namespace
}  // namespace tools::testing
