#include "key_file.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <stdexcept>

#include "command_line.h"
#include "files.h"
#include "key_protection.h"
#include "updater/encoding.h"

namespace publisher {
namespace {

constexpr std::string_view kPemBegin = "-----BEGIN PRIVATE KEY-----";
constexpr std::string_view kPemEnd = "-----END PRIVATE KEY-----";

// DER of PKCS#8 PrivateKeyInfo { version 0, AlgorithmIdentifier { id-Ed25519 (1.3.101.112) },
// OCTET STRING { OCTET STRING (32-byte seed) } }: a fixed prefix followed by the seed.
constexpr std::array<std::uint8_t, 16> kPkcs8Prefix{0x30, 0x2e, 0x02, 0x01, 0x00, 0x30, 0x05, 0x06,
                                                    0x03, 0x2b, 0x65, 0x70, 0x04, 0x22, 0x04, 0x20};

constexpr std::size_t kMaxKeyFileBytes = 4096;

template <typename Bytes>
void wipeBytes(Bytes& bytes) {
  sodium_memzero(bytes.data(), bytes.size());
}

}  // namespace

SecretBuffer::SecretBuffer(std::size_t capacity) : _capacity(capacity) {
  if (sodium_init() < 0) throw Failure("libsodium cannot be initialised");
  _data = static_cast<char*>(sodium_malloc(capacity));
  if (_data == nullptr) throw std::bad_alloc();
}

SecretBuffer::~SecretBuffer() {
  sodium_free(_data);  // wipes it
}

void SecretBuffer::append(std::string_view text) {
  if (text.size() > _capacity - _size) throw std::length_error("key material too long");
  std::memcpy(_data + _size, text.data(), text.size());
  _size += text.size();
}

void SecretBuffer::resize(std::size_t size) {
  if (size > _capacity) throw std::length_error("key material too long");
  _size = size;
}

SecretBuffer formatPrivateKeyFile(const updater::SecretKey& key) {
  std::array<std::uint8_t, kPkcs8Prefix.size() + 32> der{};
  std::copy(kPkcs8Prefix.begin(), kPkcs8Prefix.end(), der.begin());
  std::copy_n(key.bytes().begin(), 32, der.begin() + kPkcs8Prefix.size());
  // libsodium's encoder writes into the locked buffer; a string would be copied as it grows.
  constexpr std::size_t kEncodedSize =
      sodium_base64_ENCODED_LEN(der.size(), sodium_base64_VARIANT_ORIGINAL);
  SecretBuffer base64(kEncodedSize);
  base64.resize(kEncodedSize);
  sodium_bin2base64(base64.data(), kEncodedSize, der.data(), der.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  base64.resize(kEncodedSize - 1);  // without the terminating zero
  wipeBytes(der);
  SecretBuffer pem(kPemBegin.size() + base64.size() + kPemEnd.size() + 3);
  for (const std::string_view part : {kPemBegin, std::string_view("\n"), base64.view(),
                                      std::string_view("\n"), kPemEnd, std::string_view("\n")}) {
    pem.append(part);
  }
  return pem;
}

updater::KeyPair readPrivateKeyFile(const std::filesystem::path& file) {
  protectKeyMaterial();
  SecretBuffer content(kMaxKeyFileBytes);
  readSecretFile(file, content);
  const std::string_view text = content.view();
  const auto begin = text.find(kPemBegin);
  const auto end = text.find(kPemEnd);
  SecretBuffer base64(kMaxKeyFileBytes);
  if (begin != std::string_view::npos && end != std::string_view::npos && end > begin) {
    for (std::size_t i = begin + kPemBegin.size(); i < end; ++i) {
      if (text[i] != '\n' && text[i] != '\r' && text[i] != ' ') base64.append(text.substr(i, 1));
    }
  }
  std::array<std::uint8_t, kPkcs8Prefix.size() + 32> der{};
  const auto decoded = updater::decodeBase64(base64.view(), der);
  if (decoded != der.size() || !std::equal(kPkcs8Prefix.begin(), kPkcs8Prefix.end(), der.begin())) {
    wipeBytes(der);
    throw Failure(file.string() +
                  ": not an Ed25519 private key in PKCS#8 PEM (\"-----BEGIN PRIVATE KEY-----\")");
  }
  updater::KeySeed seed{};
  std::copy_n(der.begin() + kPkcs8Prefix.size(), seed.size(), seed.begin());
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
