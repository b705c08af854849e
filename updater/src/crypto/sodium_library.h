#pragma once

#include <sodium.h>

#include <memory>

namespace updater::detail {

// The libsodium functions the updater calls.
struct SodiumFunctions {
  decltype(&crypto_generichash_blake2b) blake2b;
  decltype(&crypto_generichash_blake2b_init) blake2bInit;
  decltype(&crypto_generichash_blake2b_update) blake2bUpdate;
  decltype(&crypto_generichash_blake2b_final) blake2bFinal;
  decltype(&crypto_sign_ed25519_keypair) keyPair;
  decltype(&crypto_sign_ed25519_seed_keypair) keyPairFromSeed;
  decltype(&crypto_sign_ed25519_detached) sign;
  decltype(&crypto_sign_ed25519_verify_detached) verify;
  decltype(&randombytes_buf) randomBytes;
};

// libsodium, loaded and initialised while any SodiumLibrary lives; the last one to go unloads
// it. A program checks for updates about once an hour and needs the library for a few digests and
// signatures each time: kept loaded, the whole library would stay resident in it for nothing.
// Making one while another lives costs a lock, so a series of calls holds one around them all.
// Any thread may make and drop them.
class SodiumLibrary {
 public:
  // Throws std::runtime_error saying what is missing.
  SodiumLibrary();

  const SodiumFunctions* operator->() const;

 private:
  struct Loaded;
  std::shared_ptr<const Loaded> _loaded;
};

}  // namespace updater::detail
