/*
 * Loads libsodium at run time and hands out the functions the updater calls. SodiumLibrary objects
 * that are alive together share one Loaded, found through a static weak pointer; when its last
 * owner goes, the next constructor loads the library again.
 */
#include "detail/sodium_library.h"

#include <mutex>
#include <stdexcept>
#include <string>

#include "detail/shared_library.h"

namespace updater::detail {

// The two stay together because the function pointers are valid only while the library is loaded.
struct SodiumLibrary::Loaded {
  SharedLibrary library;
  SodiumFunctions functions;
};

namespace {

// The pointer type comes from the field passed in; only the name is checked against the library.
template <typename Function>
void resolve(const SharedLibrary& library, const char* name, Function& function) {
  void* symbol = library.symbol(name);
  if (symbol == nullptr) {
    throw std::runtime_error(std::string(kSodiumLibraryFile) + " has no " + name +
                             ": it is not the libsodium the updater needs");
  }
  function = reinterpret_cast<Function>(symbol);
}

SodiumFunctions resolveAll(const SharedLibrary& library) {
  SodiumFunctions sodium{};
  resolve(library, "crypto_generichash_blake2b", sodium.blake2b);
  resolve(library, "crypto_generichash_blake2b_init", sodium.blake2bInit);
  resolve(library, "crypto_generichash_blake2b_update", sodium.blake2bUpdate);
  resolve(library, "crypto_generichash_blake2b_final", sodium.blake2bFinal);
  resolve(library, "crypto_sign_ed25519_keypair", sodium.keyPair);
  resolve(library, "crypto_sign_ed25519_seed_keypair", sodium.keyPairFromSeed);
  resolve(library, "crypto_sign_ed25519_detached", sodium.sign);
  resolve(library, "crypto_sign_ed25519_verify_detached", sodium.verify);
  // Resolved last, so sodium_init runs only once all the other names are found.
  decltype(&sodium_init) initialise = nullptr;
  resolve(library, "sodium_init", initialise);
  // A fresh load starts uninitialised; sodium_init() is -1 only when it fails.
  if (initialise() < 0) throw std::runtime_error("libsodium could not be initialised");
  return sodium;
}

}  // namespace

SodiumLibrary::SodiumLibrary() {
  static std::mutex mutex;
  static std::weak_ptr<const Loaded> current;
  // Held through the load, so that two threads cannot both find current empty and load twice.
  const std::lock_guard lock(mutex);
  _loaded = current.lock();
  if (_loaded) return;
  auto library = SharedLibrary::load(kSodiumLibraryFile);
  if (!library) {
    throw std::runtime_error("cannot load " + std::string(kSodiumLibraryFile) + " (" +
                             library.error() + "): install libsodium to verify updates");
  }
  // If this throws, current still holds nothing and the next constructor tries again.
  SodiumFunctions functions = resolveAll(*library);
  _loaded = std::make_shared<const Loaded>(Loaded{std::move(*library), functions});
  current = _loaded;
}

const SodiumFunctions* SodiumLibrary::operator->() const {
  return &_loaded->functions;
}

}  // namespace updater::detail
