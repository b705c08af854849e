#pragma once

// Key files. The private key is the 32-byte Ed25519 seed in PKCS#8, PEM-encoded
// ("-----BEGIN PRIVATE KEY-----"), the form `openssl genpkey -algorithm ed25519` writes and
// `openssl pkey` reads; the file must be readable by its owner only (on Windows, which has no
// modes, it has the access its folder hands down). The public key is written
// as 64 hex digits, the form the build's COUNTER_UPDATE_PUBLIC_KEYS takes.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "updater/signature.h"

namespace publisher {

// Memory for key material in any other form than updater::SecretKey: allocated once at a fixed
// capacity (so it is never reallocated and leaves no copies behind), locked so that it is never
// swapped out, and wiped when it goes away (libsodium's guarded allocation).
class SecretBuffer {
 public:
  explicit SecretBuffer(std::size_t capacity);
  SecretBuffer(SecretBuffer&& other) noexcept
      : _data(std::exchange(other._data, nullptr)),
        _size(std::exchange(other._size, 0)),
        _capacity(std::exchange(other._capacity, 0)) {}
  SecretBuffer& operator=(SecretBuffer&&) = delete;
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;
  ~SecretBuffer();

  // Fails rather than grow.
  void append(std::string_view text);
  void resize(std::size_t size);
  char* data() { return _data; }
  std::size_t size() const { return _size; }
  std::size_t capacity() const { return _capacity; }
  std::string_view view() const { return {_data, _size}; }

 private:
  char* _data;
  std::size_t _size = 0;
  std::size_t _capacity;
};

SecretBuffer formatPrivateKeyFile(const updater::SecretKey& key);

// Fails with a message naming the file when it is missing, unreadable, open to group or others,
// or not an Ed25519 private key in PKCS#8 PEM.
updater::KeyPair readPrivateKeyFile(const std::filesystem::path& file);

// 64 hex digits given directly, or the name of a file that holds them on its first line.
updater::PublicKey parsePublicKey(const std::string& hexOrFile);

}  // namespace publisher
