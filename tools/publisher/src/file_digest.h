#pragma once

#include <filesystem>
#include <ostream>

#include "updater/signature.h"

namespace publisher {

// The file's BLAKE2b-512 digest, with a progress bar on `progressOut` for a large file on a
// terminal. Fails with a message naming the file.
updater::Digest digestFile(const std::filesystem::path& file, std::ostream& progressOut);

}  // namespace publisher
