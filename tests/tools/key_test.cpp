// Key files: made with tight permissions, never printed, compatible with openssl, and refused
// with a clear message when they cannot be trusted.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <string_view>

#include "key_file.h"
#include "publisher_fixture.h"
#include "updater/encoding.h"

namespace tools::testing {
namespace {

using updater::testing::readFile;
using updater::testing::writeFile;

using KeyTest = PublisherTest;

TEST_F(KeyTest, generatedKeyIsPrivateUnprintedAndReadByOpenssl) {
  const auto key = makeKey("release.pem");
  struct stat status {};
  ASSERT_EQ(0, ::stat(key.c_str(), &status));
  EXPECT_EQ(0600u, status.st_mode & 07777);
  EXPECT_EQ(64u, publicKeyHex.size());

  const std::string pem = readFile(key);
  ASSERT_EQ(0u, pem.find("-----BEGIN PRIVATE KEY-----\n")) << "PKCS#8 PEM";
  const ProgramRun again = tool({"public-key", key.string()});
  ASSERT_EQ(0, again.exitCode) << describe(again);
  EXPECT_EQ(publicKeyHex + "\n", again.out);
  const std::string body = pem.substr(28, 40);
  EXPECT_EQ(std::string::npos, again.out.find(body)) << "the private key is never printed";
  EXPECT_EQ(std::string::npos, again.err.find(body));

  // openssl derives the same public key from the file: the last 32 bytes of its DER form.
  const auto der = folder / "public.der";
  const ProgramRun openssl = runProgram(
      {"openssl", "pkey", "-in", key.string(), "-pubout", "-outform", "DER", "-out", der.string()});
  ASSERT_EQ(0, openssl.exitCode) << describe(openssl);
  const std::string bytes = readFile(der);
  std::string hex;
  for (std::size_t i = bytes.size() - 32; i < bytes.size(); ++i) {
    constexpr std::string_view kDigits = "0123456789abcdef";
    hex += kDigits[static_cast<unsigned char>(bytes[i]) >> 4];
    hex += kDigits[static_cast<unsigned char>(bytes[i]) & 15];
  }
  EXPECT_EQ(publicKeyHex, hex);
}

TEST_F(KeyTest, aKeyInMemoryIsKeptOutOfCoreFiles) {
  const auto key = makeKey("release.pem");
  const updater::KeyPair pair = publisher::readPrivateKeyFile(key);
  EXPECT_EQ(publicKeyHex, updater::toHex(pair.publicKey));
  EXPECT_EQ(0, ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0))
      << "no core file, no debugger of the same user";
  rlimit coreLimit{};
  ASSERT_EQ(0, ::getrlimit(RLIMIT_CORE, &coreLimit));
  EXPECT_EQ(0u, coreLimit.rlim_cur);
  EXPECT_EQ(0u, coreLimit.rlim_max) << "and none can be allowed again";
}

TEST_F(KeyTest, readsAKeyMadeByOpenssl) {
  const auto key = folder / "openssl.pem";
  ASSERT_EQ(
      0,
      runProgram({"openssl", "genpkey", "-algorithm", "ed25519", "-out", key.string()}).exitCode);
  ::chmod(key.c_str(), 0600);
  const ProgramRun run = tool({"public-key", key.string()});
  EXPECT_EQ(0, run.exitCode) << describe(run);
  EXPECT_EQ(65u, run.out.size());
}

TEST_F(KeyTest, neverReplacesAnExistingFile) {
  writeFile(folder / "taken.pem", "precious");
  const ProgramRun run = tool({"generate-key", "--output", (folder / "taken.pem").string()});
  EXPECT_EQ(1, run.exitCode);
  EXPECT_NE(std::string::npos, run.err.find("taken.pem: exists already")) << run.err;
  EXPECT_EQ("precious", readFile(folder / "taken.pem"));
  EXPECT_EQ(std::vector<std::string>{"taken.pem"}, fileNames(folder.path()))
      << "no temporary file is left behind";
}

TEST_F(KeyTest, untrustworthyKeyFilesAreRefusedByName) {
  const auto good = makeKey("good.pem");
  const std::string goodPem = readFile(good);
  const auto rsa = folder / "rsa.pem";
  ASSERT_EQ(0, runProgram({"openssl", "genpkey", "-algorithm", "rsa", "-pkeyopt",
                           "rsa_keygen_bits:1024", "-out", rsa.string()})
                   .exitCode);
  ::chmod(rsa.c_str(), 0600);
  std::filesystem::create_directories(folder / "folder.pem");
  std::filesystem::create_symlink(good, folder / "link.pem");

  struct Row {
    std::string file;
    std::string content;  // written with `mode` unless empty
    mode_t mode;
    std::string message;
    const char* why;
  };
  const std::vector<Row> rows{
      {"missing.pem", "", 0, "missing.pem: cannot open private key: No such file", "missing"},
      {"open.pem", goodPem, 0644,
       "open.pem: private key is accessible by group or others (mode 0644)",
       "readable by everybody"},
      {"group.pem", goodPem, 0640, "(mode 0640); restrict it with 'chmod 600", "readable by group"},
      {"writable.pem", goodPem, 0602, "(mode 0602)", "writable by others"},
      {"garbage.pem", "not a key\n", 0600, "garbage.pem: not an Ed25519 private key in PKCS#8",
       "not PEM"},
      {"rsa.pem", "", 0, "rsa.pem: not an Ed25519 private key", "another algorithm"},
      {"folder.pem", "", 0, "folder.pem: private key is not a file", "a folder"},
      {"link.pem", "", 0, "link.pem: private key file is a symbolic link", "a symbolic link"},
  };
  const auto sample = folder / "sample.txt";
  writeFile(sample, "content");
  for (const Row& row : rows) {
    const auto file = folder / row.file;
    if (!row.content.empty()) {
      writeFile(file, row.content);
      ::chmod(file.c_str(), row.mode);
    }
    const ProgramRun run = tool({"sign", "--key", file.string(), sample.string()});
    EXPECT_EQ(1, run.exitCode) << row.why << '\n' << describe(run);
    EXPECT_NE(std::string::npos, run.err.find(row.message)) << row.why << '\n' << run.err;
    EXPECT_EQ("", run.out) << row.why;
  }
}

}  // namespace
}  // namespace tools::testing
