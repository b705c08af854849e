#pragma once

#include "updater/check_failure.h"
#include "updater/feed_parser.h"
#include "updater/feed_trust.h"
#include "updater/http_client.h"

namespace updater::detail {

// The user-facing form of the errors of each layer; `what` names the resource ("the feed").
CheckFailure failureFrom(const TransportError& error, std::string_view what);
CheckFailure failureFrom(const FeedError& error);
CheckFailure failureFrom(const TrustError& error);
CheckFailure storageFailure(std::string detail);

}  // namespace updater::detail
