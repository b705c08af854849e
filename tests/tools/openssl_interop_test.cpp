// Our signatures checked against an independent Ed25519 implementation, the openssl command:
// what the tool signs, openssl verifies over the signed message; what openssl signs, the tool and
// the updater accept.
#include "publisher_fixture.h"
#include "updater/encoding.h"
#include "updater/feed_trust.h"
#include "updater/signature.h"

namespace tools::testing {
namespace {

using updater::testing::readFile;
using updater::testing::writeFile;

class OpensslInteropTest : public PublisherTest {
 protected:
  void SetUp() override {
    key = makeKey("release.pem");
    trusted = *updater::fixedFromHex<32>(publicKeyHex);
    publicPem = folder / "public.pem";
    const ProgramRun run =
        runProgram({"openssl", "pkey", "-in", key.string(), "-pubout", "-out", publicPem.string()});
    ASSERT_EQ(0, run.exitCode) << describe(run);
  }

  // The message a signature of `file` covers, as the tool writes it.
  std::filesystem::path signedMessage(const std::filesystem::path& file, bool feed) {
    auto message = folder / (file.filename().string() + ".msg");
    std::vector<std::string> arguments{"signed-message", "--output", message.string()};
    if (feed) arguments.emplace_back("--feed");
    arguments.push_back(file.string());
    const ProgramRun run = tool(arguments);
    EXPECT_EQ(0, run.exitCode) << describe(run);
    return message;
  }

  ProgramRun opensslVerify(const std::filesystem::path& message,
                           const std::filesystem::path& signature) {
    return runProgram({"openssl", "pkeyutl", "-verify", "-rawin", "-pubin", "-inkey",
                       publicPem.string(), "-in", message.string(), "-sigfile",
                       signature.string()});
  }

  std::string opensslSign(const std::filesystem::path& message) {
    const auto signature = folder / (message.filename().string() + ".openssl-sig");
    const ProgramRun run =
        runProgram({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", key.string(), "-in",
                    message.string(), "-out", signature.string()});
    EXPECT_EQ(0, run.exitCode) << describe(run);
    return readFile(signature);
  }

  std::filesystem::path key;
  std::filesystem::path publicPem;
  updater::PublicKey trusted{};
};

TEST_F(OpensslInteropTest, messageIsLabelZeroByteAndDigest) {
  const auto file = folder / "release.tar.gz";
  writeFile(file, "release bytes");
  const std::string message = readFile(signedMessage(file, false));
  const std::string label = "counter-updater download v1";
  ASSERT_EQ(label.size() + 1 + 64, message.size());
  EXPECT_EQ(label, message.substr(0, label.size()));
  EXPECT_EQ('\0', message[label.size()]);
  const updater::Digest digest = updater::digestOf("release bytes");
  EXPECT_EQ(std::string(digest.begin(), digest.end()), message.substr(label.size() + 1));
}

TEST_F(OpensslInteropTest, opensslVerifiesWhatTheToolSigns) {
  const auto file = folder / "release.tar.gz";
  writeFile(file, std::string(3 * 1024 * 1024 + 17, 'r'));
  const ProgramRun signing = tool({"sign", "--key", key.string(), file.string()});
  ASSERT_EQ(0, signing.exitCode) << describe(signing);
  const auto signature = *updater::fromBase64(signing.out.substr(0, signing.out.find('\n')));
  writeFile(folder / "tool.sig", std::string(signature.begin(), signature.end()));
  const auto message = signedMessage(file, false);

  const ProgramRun verified = opensslVerify(message, folder / "tool.sig");
  EXPECT_EQ(0, verified.exitCode) << describe(verified);
  EXPECT_NE(std::string::npos, verified.out.find("Signature Verified Successfully"));

  // The feed label gives another message, which the download's signature does not cover.
  const ProgramRun asFeed = opensslVerify(signedMessage(file, true), folder / "tool.sig");
  EXPECT_NE(0, asFeed.exitCode) << describe(asFeed);
}

TEST_F(OpensslInteropTest, toolAndUpdaterAcceptWhatOpensslSigns) {
  const auto file = folder / "release.tar.gz";
  writeFile(file, "release bytes");
  const std::string signature = opensslSign(signedMessage(file, false));
  ASSERT_EQ(64u, signature.size());
  const std::string base64 = updater::toBase64(
      std::span(reinterpret_cast<const std::uint8_t*>(signature.data()), signature.size()));

  const ProgramRun verified =
      tool({"verify", "--public-key", publicKeyHex, "--signature", base64, file.string()});
  EXPECT_EQ(0, verified.exitCode) << describe(verified);
  EXPECT_TRUE(updater::verifyBytes(updater::SignedContent::download, "release bytes",
                                   *updater::fixedFromBase64<64>(base64), std::span(&trusted, 1)));

  // Ed25519 is deterministic: the tool makes the very same signature.
  const ProgramRun signing = tool({"sign", "--key", key.string(), file.string()});
  EXPECT_EQ(base64 + "\n", signing.out);
}

TEST_F(OpensslInteropTest, updaterAcceptsAFeedSignedByOpenssl) {
  const std::string xml = "<rss version=\"2.0\"/>";
  const auto feed = folder / "appcast.xml";
  writeFile(feed, xml);
  const std::string signature = opensslSign(signedMessage(feed, true));
  const std::string signatureFile =
      updater::toBase64(
          std::span(reinterpret_cast<const std::uint8_t*>(signature.data()), signature.size())) +
      "\n";
  EXPECT_TRUE(updater::checkFeedSignature(xml, signatureFile, std::span(&trusted, 1)));
  EXPECT_FALSE(updater::checkFeedSignature(xml + " ", signatureFile, std::span(&trusted, 1)))
      << "the signature covers the exact bytes";
}

}  // namespace
}  // namespace tools::testing
