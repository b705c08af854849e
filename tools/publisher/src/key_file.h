#pragma once

// Key files. The private key is the 32-byte Ed25519 seed in PKCS#8, PEM-encoded
// ("-----BEGIN PRIVATE KEY-----"), the form `openssl genpkey -algorithm ed25519` writes and
// `openssl pkey` reads; the file must be readable by its owner only. The public key is written
// as 64 hex digits, the form the build's COUNTER_UPDATE_PUBLIC_KEYS takes.

#include <filesystem>
#include <string>
#include <string_view>

#include "updater/signature.h"

namespace publisher {

std::string formatPrivateKeyFile(const updater::SecretKey& key);

// Fails with a message naming the file when it is missing, unreadable, open to group or others,
// or not an Ed25519 private key in PKCS#8 PEM.
updater::KeyPair readPrivateKeyFile(const std::filesystem::path& file);

// 64 hex digits given directly, or the name of a file that holds them on its first line.
updater::PublicKey parsePublicKey(const std::string& hexOrFile);

// Overwrites memory that held key material so that it does not linger.
void wipe(std::string& secret);

}  // namespace publisher
