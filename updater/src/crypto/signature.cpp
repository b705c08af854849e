/*
 * Hashes bytes and files into BLAKE2b digests, and signs and checks those digests with Ed25519
 * through libsodium. What gets signed is a message from signedMessage(), which ties the digest to
 * the kind of content, so signing and checking must build it in the same way. Each function that
 * calls libsodium holds its own SodiumLibrary until it returns; a caller with a series of calls
 * can hold one around them to avoid repeated loads. A failed load is thrown, while file errors
 * come back as text.
 */
#include "updater/signature.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "crypto/sodium_library.h"
#include "foundation/file_descriptor.h"
#include "foundation/files.h"

namespace updater {
namespace {

// The domain labels put in front of the digest. Changing one invalidates every signature made
// with it, so they are part of the format (docs/updater.md).
std::string_view labelOf(SignedContent content) {
  switch (content) {
    case SignedContent::feed:
      return "counter-updater feed v1";
    case SignedContent::download:
      return "counter-updater download v1";
  }
  // Reached only by a value that neither case names; its label is empty, so its message starts
  // with the zero byte.
  return {};
}

}  // namespace

std::vector<std::uint8_t> signedMessage(SignedContent content, const Digest& digest) {
  const std::string_view label = labelOf(content);
  std::vector<std::uint8_t> message(label.begin(), label.end());
  // The zero ends the label, and neither label contains one, so a message for a feed cannot equal
  // one for a download. A feed's message is 23 label bytes, this byte, then the digest.
  message.push_back(0);
  message.insert(message.end(), digest.begin(), digest.end());
  return message;
}

SecretKey::~SecretKey() {
  // Stores through a volatile pointer are not dropped as dead by the compiler.
  volatile std::uint8_t* byte = _bytes.data();
  for (std::size_t index = 0; index < _bytes.size(); ++index) byte[index] = 0;
}

KeyPair generateKeyPair() {
  const detail::SodiumLibrary sodium;
  KeyPair pair{};
  // The secret key is written straight into the SecretKey, whose destructor wipes it, so no plain
  // buffer here holds a copy.
  sodium->keyPair(pair.publicKey.data(), pair.secretKey.bytes().data());
  return pair;
}

void fillWithRandomBytes(std::span<std::uint8_t> bytes) {
  const detail::SodiumLibrary sodium;
  sodium->randomBytes(bytes.data(), bytes.size());
}

KeyPair keyPairFromSeed(const KeySeed& seed) {
  const detail::SodiumLibrary sodium;
  KeyPair pair{};
  sodium->keyPairFromSeed(pair.publicKey.data(), pair.secretKey.bytes().data(), seed.data());
  return pair;
}

Digest digestOf(std::string_view bytes) {
  const detail::SodiumLibrary sodium;
  Digest digest{};
  // The null key of length 0 selects plain, unkeyed hashing. The output length is itself an input
  // to BLAKE2b, so it must agree with the one digestOfOpenFile() gives blake2bInit, or the two
  // would disagree on the same bytes.
  sodium->blake2b(digest.data(), digest.size(),
                  reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), nullptr, 0);
  return digest;
}

Expected<Digest, std::string> digestOfFile(const std::filesystem::path& file,
                                           const DigestProgress& progress) {
  foundation::FileDescriptor fd(foundation::openForReading(file));
  if (!fd) return "cannot open " + file.string() + ": " + std::strerror(errno);
  auto digest = digestOfOpenFile(fd.get(), progress);
  if (!digest) return file.string() + ": " + digest.error();
  return digest;
}

Expected<Digest, std::string> digestOfOpenFile(int fd, const DigestProgress& progress) {
  const detail::SodiumLibrary sodium;
  // The descriptor may have been read from already, and the digest must cover the whole file. One
  // that cannot seek, such as a pipe, is refused here.
  if (::lseek(fd, 0, SEEK_SET) != 0)
    return std::string("cannot read from the start: ") + std::strerror(errno);
  foundation::adviseSequentialReading(fd);
  struct stat status {};
  // The total serves only the progress reports: if fstat fails they carry 0 and hashing goes on.
  // It is taken once, so `done` can pass it when the file grows meanwhile.
  const std::uint64_t total =
      ::fstat(fd, &status) == 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  std::uint64_t done = 0;

  crypto_generichash_blake2b_state state;
  sodium->blake2bInit(&state, nullptr, 0, sizeof(Digest));
  std::vector<unsigned char> block(1 << 20);
  for (;;) {
    const ssize_t got = ::read(fd, block.data(), block.size());
    // A signal interrupted the read before it delivered anything, so trying again skips no bytes.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::string("cannot read: ") + std::strerror(errno);
    if (got == 0) break;
    sodium->blake2bUpdate(&state, block.data(), static_cast<std::size_t>(got));
    done += static_cast<std::uint64_t>(got);
    // Called after each block that was read, so an empty file reports no progress at all.
    if (progress) progress(done, total);
  }
  Digest digest{};
  sodium->blake2bFinal(&state, digest.data(), digest.size());
  return digest;
}

Signature signDigest(SignedContent content, const Digest& digest, const SecretKey& key) {
  const detail::SodiumLibrary sodium;
  const auto message = signedMessage(content, digest);
  Signature signature{};
  sodium->sign(signature.data(), nullptr, message.data(), message.size(), key.bytes().data());
  return signature;
}

std::optional<PublicKey> signerOf(SignedContent content, const Digest& digest,
                                  const Signature& signature, std::span<const PublicKey> trusted) {
  const detail::SodiumLibrary sodium;
  const auto message = signedMessage(content, digest);
  for (const PublicKey& key : trusted) {
    // libsodium returns 0 for a valid signature. The first key that fits is the signer; an empty
    // `trusted` accepts nothing.
    if (sodium->verify(signature.data(), message.data(), message.size(), key.data()) == 0) {
      return key;
    }
  }
  return std::nullopt;
}

bool verifyDigest(SignedContent content, const Digest& digest, const Signature& signature,
                  std::span<const PublicKey> trusted) {
  return signerOf(content, digest, signature, trusted).has_value();
}

}  // namespace updater
