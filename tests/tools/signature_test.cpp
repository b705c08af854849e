// Signing and verifying single files with the tool, and its progress bar on a terminal.
#include <pty.h>
#include <unistd.h>

#include <array>

#include "publisher_fixture.h"
#include "updater/encoding.h"
#include "updater/feed_trust.h"

namespace tools::testing {
namespace {

using updater::testing::readFile;
using updater::testing::writeFile;

using SignatureTest = PublisherTest;

TEST_F(SignatureTest, verifiesOnlyWhatTheKeySigned) {
  const auto key = makeKey("release.pem");
  const std::string signerKey = publicKeyHex;
  makeKey("other.pem");
  const std::string otherKey = publicKeyHex;
  const auto file = folder / "release.tar.gz";
  writeFile(file, "release bytes");
  const ProgramRun signing = tool({"sign", "--key", key.string(), file.string()});
  ASSERT_EQ(0, signing.exitCode) << describe(signing);
  const std::string signature = signing.out.substr(0, signing.out.find('\n'));
  ASSERT_TRUE(updater::fixedFromBase64<64>(signature)) << signing.out;
  writeFile(folder / "tampered.tar.gz", "release bytez");
  writeFile(folder / "signer.hex", signerKey + "\n");

  struct Row {
    std::vector<std::string> arguments;
    int exitCode;
    const char* why;
  };
  const std::vector<Row> rows{
      {{"--public-key", signerKey, "--signature", signature, file.string()}, 0, "as signed"},
      {{"--public-key", (folder / "signer.hex").string(), "--signature", signature, file.string()},
       0,
       "public key read from a file"},
      {{"--public-key", otherKey, "--public-key", signerKey, "--signature", signature,
        file.string()},
       0,
       "the signer is one of two trusted keys"},
      {{"--public-key", signerKey, "--signature", signature, (folder / "tampered.tar.gz").string()},
       1,
       "tampered file"},
      {{"--public-key", otherKey, "--signature", signature, file.string()}, 1, "wrong key"},
      {{"--feed", "--public-key", signerKey, "--signature", signature, file.string()},
       1,
       "a download's signature does not pass for a feed's"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> arguments{"verify"};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    const ProgramRun run = tool(arguments);
    EXPECT_EQ(row.exitCode, run.exitCode) << row.why << '\n' << describe(run);
  }
}

TEST_F(SignatureTest, signatureFileIsWhatApplicationsReadForFeeds) {
  const auto key = makeKey("release.pem");
  const auto feed = folder / "appcast.xml";
  writeFile(feed, "<rss/>");
  const ProgramRun signing = tool({"sign", "--feed", "--key", key.string(), "--output",
                                   (folder / "appcast.xml.sig").string(), feed.string()});
  ASSERT_EQ(0, signing.exitCode) << describe(signing);
  const updater::PublicKey trusted = *updater::fixedFromHex<32>(publicKeyHex);
  EXPECT_TRUE(updater::checkFeedSignature("<rss/>", readFile(folder / "appcast.xml.sig"),
                                          std::span(&trusted, 1)));
  const ProgramRun verifying =
      tool({"verify", "--feed", "--public-key", publicKeyHex, feed.string()});
  EXPECT_EQ(0, verifying.exitCode) << describe(verifying) << "FILE.sig is the default";
}

TEST_F(SignatureTest, unreadableInputIsAFailureNamingTheFile) {
  const auto key = makeKey("release.pem");
  const ProgramRun run = tool({"sign", "--key", key.string(), (folder / "absent.tar.gz").string()});
  EXPECT_EQ(1, run.exitCode);
  EXPECT_NE(std::string::npos, run.err.find("absent.tar.gz: No such file")) << run.err;
  writeFile(folder / "file", "x");
  writeFile(folder / "file.sig", "not base64!\n");
  const ProgramRun badSignature =
      tool({"verify", "--public-key", publicKeyHex, (folder / "file").string()});
  EXPECT_EQ(1, badSignature.exitCode);
  EXPECT_NE(std::string::npos, badSignature.err.find("file.sig: not a base64 Ed25519 signature"))
      << badSignature.err;
}

TEST_F(SignatureTest, progressBarOnlyOnATerminalAndForLargeFiles) {
  const auto key = makeKey("release.pem");
  const auto large = folder / "large.tar.gz";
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
