/*
 * Builds the list of subcommands afresh on each call by running their factory functions.
 */
#include "commands.h"

namespace publisher {

std::vector<Command> publisherCommands() {
  return {generateKeyCommand(),   publicKeyCommand(),    signCommand(),     verifyCommand(),
          signedMessageCommand(), generateFeedCommand(), signFeedCommand(), checkFeedCommand()};
}

}  // namespace publisher
