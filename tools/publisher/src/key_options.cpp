#include "key_options.h"

#include "key_file.h"

namespace publisher {

const OptionSpec kPublicKeysOption{"public-key", OptionKind::repeatedValue, "KEY",
                                   "64 hex digits, or a file that holds them", true};

std::vector<updater::PublicKey> publicKeysOf(const Arguments& arguments) {
  std::vector<updater::PublicKey> keys;
  for (const std::string& key : arguments.values("public-key")) keys.push_back(parsePublicKey(key));
  return keys;
}

}  // namespace publisher
