#include "key_file.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "command_line.h"
#include "files.h"
#include "updater/encoding.h"

namespace publisher {
namespace {

constexpr std::string_view pemBegin = "-----BEGIN PRIVATE KEY-----";
constexpr std::string_view pemEnd = "-----END PRIVATE KEY-----";

// DER of PKCS#8 PrivateKeyInfo { version 0, AlgorithmIdentifier { id-Ed25519 (1.3.101.112) },
// OCTET STRING { OCTET STRING (32-byte seed) } }: a fixed prefix followed by the seed.
constexpr std::array<std::uint8_t, 16> pkcs8Prefix{0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06,
                                                   0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};

template <typename Bytes>
void wipeBytes(Bytes& bytes) {
  ::explicit_bzero(bytes.data(), bytes.size());
}

// The file's content, read only after its permissions are known to be tight. Checked on the open
// descriptor, so the file cannot be swapped between the check and the read.
std::string readSecretFile(const std::filesystem::path& file) {
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd && errno == ELOOP) {
    throw Failure(file.string() + ": private key file is a symbolic link; give the file itself");
  }
  if (!fd) throw Failure(describeErrno(file, "cannot open private key"));
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) throw Failure(describeErrno(file, "cannot read"));
  if (!S_ISREG(status.st_mode)) throw Failure(file.string() + ": private key is not a file");
  if ((status.st_mode & 077) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    throw Failure(file.string() + ": private key is accessible by group or others (mode " + mode +
                  "); restrict it with 'chmod 600 " + file.string() + "'");
  }
  std::string content(4096, '\0');
  std::size_t size = 0;
  for (;;) {
    const ssize_t got = ::read(fd.get(), content.data() + size, content.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      wipe(content);
      throw Failure(describeErrno(file, "cannot read private key"));
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
    if (size == content.size()) {
      wipe(content);
      throw Failure(file.string() + ": too large for a private key file");
    }
  }
  content.resize(size);
  return content;
}

}  // namespace

void wipe(std::string& secret) {
  wipeBytes(secret);
  secret.clear();
}

std::string formatPrivateKeyFile(const updater::SecretKey& key) {
  std::array<std::uint8_t, pkcs8Prefix.size() + 32> der{};
  std::copy(pkcs8Prefix.begin(), pkcs8Prefix.end(), der.begin());
  std::copy_n(key.bytes().begin(), 32, der.begin() + pkcs8Prefix.size());
  std::string base64 = updater::toBase64(der);
  wipeBytes(der);
  std::string pem = std::string(pemBegin) + "\n" + base64 + "\n" + std::string(pemEnd) + "\n";
  wipe(base64);
  return pem;
}

updater::KeyPair readPrivateKeyFile(const std::filesystem::path& file) {
  std::string content = readSecretFile(file);
  const auto begin = content.find(pemBegin);
  const auto end = content.find(pemEnd);
  std::string base64;
  if (begin != std::string::npos && end != std::string::npos && end > begin) {
    for (std::size_t i = begin + pemBegin.size(); i < end; ++i) {
      if (content[i] != '\n' && content[i] != '\r' && content[i] != ' ') base64 += content[i];
    }
  }
  wipe(content);
  std::array<std::uint8_t, pkcs8Prefix.size() + 32> der{};
  const auto decoded = updater::decodeBase64(base64, der);
  wipe(base64);
  if (decoded != der.size() || !std::equal(pkcs8Prefix.begin(), pkcs8Prefix.end(), der.begin())) {
    wipeBytes(der);
    throw Failure(file.string() +
                  ": not an Ed25519 private key in PKCS#8 PEM (\"-----BEGIN PRIVATE KEY-----\")");
  }
  updater::KeySeed seed{};
  std::copy_n(der.begin() + pkcs8Prefix.size(), seed.size(), seed.begin());
  wipeBytes(der);
  updater::KeyPair pair = updater::keyPairFromSeed(seed);
  wipeBytes(seed);
  return pair;
}

updater::PublicKey parsePublicKey(const std::string& hexOrFile) {
  std::string text = hexOrFile;
  if (!updater::fixedFromHex<32>(text) && std::filesystem::is_regular_file(hexOrFile)) {
    text = readFile(hexOrFile, 4096);
    text = text.substr(0, text.find_first_of("\r\n"));
  }
  const auto key = updater::fixedFromHex<32>(text);
  if (!key) {
    throw UsageError("public key '" + hexOrFile +
                     "' is neither 64 hex digits nor a file that holds them");
  }
  return *key;
}

}  // namespace publisher
