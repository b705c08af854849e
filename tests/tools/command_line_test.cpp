// The tool's command line: help for every command and exit code 2 for every kind of misuse.
#include "publisher_fixture.h"

namespace tools::testing {
namespace {

using CommandLineTest = PublisherTest;

// Runs the publisher tool with given arguments and checks its exit code and what it prints. Help
// must arrive on the normal output with code 0, misuse on the error output with code 2 and a
// message that names the mistake. Both tests go through a table, so another command or another
// kind of misuse takes one more entry.
TEST_F(CommandLineTest, everyCommandHasHelp) {
  const ProgramRun overview = tool({"--help"});
  ASSERT_EQ(0, overview.exitCode) << describe(overview);
  for (const char* command : {"generate-key", "public-key", "sign", "verify", "signed-message",
                              "generate-feed", "sign-feed", "check-feed"}) {
    EXPECT_NE(std::string::npos, overview.out.find(command)) << command;
    const ProgramRun help = tool({command, "--help"});
    EXPECT_EQ(0, help.exitCode) << command;
    EXPECT_NE(std::string::npos, help.out.find("Usage: counter-publish " + std::string(command)))
        << help.out;
  }
}

TEST_F(CommandLineTest, misuseIsAUsageErrorThatSaysWhat) {
  struct Row {
    // Given without the program's own name, so an empty list stands for a call with no command.
    std::vector<std::string> arguments;
    std::string message;
    const char* why;
  };
  // The test creates none of the files these rows name, so the tool has to refuse the arguments
  // before it misses a file.
  const std::vector<Row> rows{
      {{}, "Usage:", "no command"},
      {{"publish-everything"}, "unknown command 'publish-everything'", "unknown command"},
      {{"sign", "--key"}, "'--key' needs a value", "option without its value"},
      {{"sign", "file"}, "'--key' is required", "required option missing"},
      {{"sign", "--key", "k", "--colour", "file"}, "unknown option '--colour'", "unknown option"},
      {{"sign", "--key", "k"}, "expected FILE", "operand missing"},
      {{"sign", "--key", "k", "a", "b"}, "expected FILE", "one operand too many"},
      {{"sign", "--key", "k", "--key", "l", "a"}, "given twice", "single option repeated"},
      {{"verify", "--public-key", "abcd", "--signature", "x", "file"},
       "public key 'abcd'",
       "public key that is not 64 hex digits"},
      {{"generate-feed", "--key", "k", "--archives", ".", "--url-prefix", "http://example.org/",
        "feed.xml"},
       "not an https:// address",
       "plain http download addresses"},
  };
  for (const Row& row : rows) {
    const ProgramRun run = tool(row.arguments);
    EXPECT_EQ(2, run.exitCode) << row.why << '\n' << describe(run);
    // Looked for inside the error output, so the text around it may change freely.
    EXPECT_NE(std::string::npos, run.err.find(row.message)) << row.why << '\n' << run.err;
  }
}

}  // namespace
}  // namespace tools::testing
