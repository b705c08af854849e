// Signing and verifying single files with the tool.
#include "publisher_fixture.h"
#include "updater/encoding.h"
#include "updater/feed_trust.h"

namespace tools::testing {
namespace {

using updater::testing::readFile;
using updater::testing::writeFile;

using SignatureTest = PublisherTest;

// Signs one file and runs verify over a table of arguments: exit code 0 where signature, file, key
// and purpose fit together, 1 where one of them does not.
TEST_F(SignatureTest, verifiesOnlyWhatTheKeySigned) {
  const auto key = makeKey("release.pem");
  // Copied at once, because the next makeKey() overwrites publicKeyHex.
  const std::string signerKey = publicKeyHex;
  makeKey("other.pem");
  const std::string otherKey = publicKeyHex;
  const auto file = folder / "release.tar.gz";
  writeFile(file, "release bytes");
  const ProgramRun signing = tool({"sign", "--key", key.string(), file.string()});
  ASSERT_EQ(0, signing.exitCode) << describe(signing);
  // The tool prints the signature as its first line. It has to decode to 64 bytes before the table
  // uses it, so that a broken signing run is not mistaken for a refused signature.
  const std::string signature = signing.out.substr(0, signing.out.find('\n'));
  ASSERT_TRUE(updater::fixedFromBase64<64>(signature)) << signing.out;
  // Same length as the signed content with only the last letter changed, so the refusal cannot
  // come from the size.
  writeFile(folder / "tampered.tar.gz", "release bytez");
  // Ends in a newline, so verify has to accept a key file written as a line of text.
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

// Signs a feed with the tool and checks the result twice: with the library's checkFeedSignature(),
// given the signature file as it was written, and with the tool's own verify.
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

// Covers a file to sign that does not exist and a signature file whose text is not base64. Both
// exit with 1 and name the file on standard error.
TEST_F(SignatureTest, unreadableInputIsAFailureNamingTheFile) {
  const auto key = makeKey("release.pem");
  const ProgramRun run = tool({"sign", "--key", key.string(), (folder / "absent.tar.gz").string()});
  EXPECT_EQ(1, run.exitCode);
  EXPECT_NE(std::string::npos, run.err.find("absent.tar.gz: No such file")) << run.err;
  // The arguments name only "file", so the error has to name the signature file that verify picked
  // up by default.
  writeFile(folder / "file", "x");
  writeFile(folder / "file.sig", "not base64!\n");
  const ProgramRun badSignature =
      tool({"verify", "--public-key", publicKeyHex, (folder / "file").string()});
  EXPECT_EQ(1, badSignature.exitCode);
  EXPECT_NE(std::string::npos, badSignature.err.find("file.sig: not a base64 Ed25519 signature"))
      << badSignature.err;
}

}  // namespace
}  // namespace tools::testing
