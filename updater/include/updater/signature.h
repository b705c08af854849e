#pragma once

// Ed25519 signatures of feeds and downloads. What is signed is never the raw content but a
// domain label followed by the content's BLAKE2b-512 digest (docs/updater.md), so that a file can
// be verified in one streaming pass and a download's signature can never pass for a feed's. Start
// with `verifyBytes` or `verifyDigest`.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "updater/expected.h"

namespace updater {

using PublicKey = std::array<std::uint8_t, 32>;
using Signature = std::array<std::uint8_t, 64>;
using Digest = std::array<std::uint8_t, 64>;
// The 32 random bytes a key pair is made from; what key files store.
using KeySeed = std::array<std::uint8_t, 32>;

// libsodium's 64-byte form (seed followed by public key); wiped when it goes away.
class SecretKey {
 public:
  SecretKey() = default;
  explicit SecretKey(const std::array<std::uint8_t, 64>& bytes) : _bytes(bytes) {}
  SecretKey(const SecretKey&) = default;
  SecretKey& operator=(const SecretKey&) = default;
  ~SecretKey();

  const std::array<std::uint8_t, 64>& bytes() const { return _bytes; }
  std::array<std::uint8_t, 64>& bytes() { return _bytes; }

 private:
  std::array<std::uint8_t, 64> _bytes{};
};

struct KeyPair {
  PublicKey publicKey;
  SecretKey secretKey;
};

// Which kind of content a signature vouches for.
enum class SignedContent { feed, download };

[[nodiscard]] KeyPair generateKeyPair();
// Fills `bytes` from the system's source of secure random bytes.
void fillWithRandomBytes(std::span<std::uint8_t> bytes);
// The key pair a seed stands for; the seed is the first half of SecretKey::bytes().
[[nodiscard]] KeyPair keyPairFromSeed(const KeySeed& seed);

// The exact message an Ed25519 signature covers: the content's label, a zero byte and the
// digest. Other Ed25519 implementations verify and make our signatures over these bytes.
std::vector<std::uint8_t> signedMessage(SignedContent content, const Digest& digest);

Digest digestOf(std::string_view bytes);
// Called after every block read with the bytes read so far and the file's size.
using DigestProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;
// Reads the file once, in large blocks.
[[nodiscard]] Expected<Digest, std::string> digestOfFile(const std::filesystem::path& file,
                                                         const DigestProgress& progress = {});
// The same for a file already open, read from its start.
[[nodiscard]] Expected<Digest, std::string> digestOfOpenFile(int fd,
                                                             const DigestProgress& progress = {});

Signature signDigest(SignedContent content, const Digest& digest, const SecretKey& key);
// The trusted key that made the signature, if one did.
[[nodiscard]] std::optional<PublicKey> signerOf(SignedContent content, const Digest& digest,
                                                const Signature& signature,
                                                std::span<const PublicKey> trusted);
// Yes if any of the trusted keys made the signature.
[[nodiscard]] bool verifyDigest(SignedContent content, const Digest& digest,
                                const Signature& signature, std::span<const PublicKey> trusted);

inline Signature signBytes(SignedContent content, std::string_view bytes, const SecretKey& key) {
  return signDigest(content, digestOf(bytes), key);
}
[[nodiscard]] inline bool verifyBytes(SignedContent content, std::string_view bytes,
                                      const Signature& signature,
                                      std::span<const PublicKey> trusted) {
  return verifyDigest(content, digestOf(bytes), signature, trusted);
}

}  // namespace updater
