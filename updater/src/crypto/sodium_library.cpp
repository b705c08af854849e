/*
 * Loads libsodium at run time and shares one table of its functions among the SodiumLibrary
 * objects alive at the same time. The constructor joins the table another object still holds, or
 * else loads the library, resolves the functions and initialises it. A function pointer taken
 * through operator-> must not be used after the last of these objects is gone.
 */
#include "crypto/sodium_library.h"

#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>

#include "system/shared_library.h"

namespace updater::detail {

// Keeps the library together with the pointers into it, since they are valid only while it stays
// loaded.
struct SodiumLibrary::Loaded {
  SharedLibrary library;
  SodiumFunctions functions;
};

namespace {

constexpr std::string_view kNotOurs = "it is not the libsodium the updater needs";

SodiumFunctions resolveAll(const SharedLibrary& library) {
  SodiumFunctions sodium{};
  library.resolve("crypto_generichash_blake2b", sodium.blake2b, kNotOurs);
  library.resolve("crypto_generichash_blake2b_init", sodium.blake2bInit, kNotOurs);
  library.resolve("crypto_generichash_blake2b_update", sodium.blake2bUpdate, kNotOurs);
  library.resolve("crypto_generichash_blake2b_final", sodium.blake2bFinal, kNotOurs);
  library.resolve("crypto_sign_ed25519_keypair", sodium.keyPair, kNotOurs);
  library.resolve("crypto_sign_ed25519_seed_keypair", sodium.keyPairFromSeed, kNotOurs);
  library.resolve("crypto_sign_ed25519_detached", sodium.sign, kNotOurs);
  library.resolve("crypto_sign_ed25519_verify_detached", sodium.verify, kNotOurs);
  library.resolve("randombytes_buf", sodium.randomBytes, kNotOurs);
  decltype(&sodium_init) initialise = nullptr;
  library.resolve("sodium_init", initialise, kNotOurs);
  // A fresh load starts uninitialised; sodium_init() is -1 only when it fails.
  if (initialise() < 0) throw std::runtime_error("libsodium could not be initialised");
  return sodium;
}

}  // namespace

SodiumLibrary::SodiumLibrary() {
  static std::mutex mutex;
  // A weak pointer, so that this static does not itself keep the library loaded.
  static std::weak_ptr<const Loaded> current;
  // Held through the whole load, so threads that start together share one table instead of loading
  // twice.
  const std::lock_guard lock(mutex);
  _loaded = current.lock();
  if (_loaded) return;
  auto library = SharedLibrary::load(kSodiumLibraryFile);
  if (!library) {
    throw std::runtime_error(library.error() + " (libsodium is needed to verify updates)");
  }
  SodiumFunctions functions = resolveAll(*library);
  _loaded = std::make_shared<const Loaded>(Loaded{std::move(*library), functions});
  // Published only after every step has succeeded; if one throws, the next constructor starts a
  // fresh load.
  current = _loaded;
}

const SodiumFunctions* SodiumLibrary::operator->() const {
  return &_loaded->functions;
}

}  // namespace updater::detail
