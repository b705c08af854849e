#pragma once

#include "updater/check_failure.h"
#include "updater/feed_parser.h"
#include "updater/feed_trust.h"
#include "updater/http_client.h"

namespace updater::detail {

// The sentence a failure of `kind` is shown with: the one this process gives the failures it
// meets itself, and the only one a check helper's failure of that kind gets, whatever the helper
// said (its words are shown as detail only).
std::string_view sentenceFor(CheckFailureKind kind);

// The user-facing form of the errors of each layer; `what` names the resource ("the feed").
CheckFailure failureFrom(const TransportError& error, std::string_view what);
CheckFailure failureFrom(const FeedError& error);
CheckFailure failureFrom(const TrustError& error);
CheckFailure storageFailure(std::string detail);
// The cryptography library could not be loaded, so nothing can be verified.
CheckFailure verificationUnavailableFailure(std::string detail);
// The updater's folder could not be made private to this user, so nothing is fetched into it.
CheckFailure unsafeFolderFailure(std::string detail);

}  // namespace updater::detail
