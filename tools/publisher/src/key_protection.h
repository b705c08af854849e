#pragma once

// What differs per platform in keeping a private key private (posix/ or win32/
// key_protection.cpp): reading the key file only when nobody else may read it, and keeping key
// material out of crash dumps and away from other processes.

#include <filesystem>

#include "key_file.h"

namespace publisher {

// Reads the private key file into `content`, checked on the open file (so it cannot be swapped
// between the check and the read). Fails with a message naming the file when it is missing,
// unreadable, a link, not a file, too large, or (where files have modes) open to group or others.
void readSecretFile(const std::filesystem::path& file, SecretBuffer& content);

// Keeps key material out of crash dumps and away from other processes for the rest of the run.
// Called before a key is read or made; the tool ends soon after it is done with the key.
void protectKeyMaterial();

}  // namespace publisher
