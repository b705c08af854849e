#pragma once

#include <vector>

#include "command_line.h"
#include "updater/signature.h"

namespace publisher {

// --public-key, for the commands that check signatures: given once or more, each 64 hex digits or
// a file that holds them.
extern const OptionSpec kPublicKeysOption;

// The keys given with --public-key, in order; throws Failure for one that is not a key.
std::vector<updater::PublicKey> publicKeysOf(const Arguments& arguments);

}  // namespace publisher
