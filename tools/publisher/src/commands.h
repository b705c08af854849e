#pragma once

#include <vector>

#include "command_line.h"

namespace publisher {

Command generateKeyCommand();
Command publicKeyCommand();
Command signCommand();
Command verifyCommand();
Command signedMessageCommand();
Command generateFeedCommand();
Command signFeedCommand();
Command checkFeedCommand();

// Every subcommand of the tool, in the order its overview lists them.
std::vector<Command> publisherCommands();

}  // namespace publisher
