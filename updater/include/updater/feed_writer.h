#pragma once

// Writing the feed model (feed.h) as XML, for publishing tools. Start with `writeFeed(feed)`, then
// sign the exact bytes it returns (signature.h).

#include <string>

#include "updater/feed.h"

namespace updater {

// The XML form of a feed, as parseFeed reads it back. Publishing tools sign its exact bytes.
std::string writeFeed(const Feed& feed);

}  // namespace updater
