/*
 * Turns the errors of the transport, feed parsing and trust layers into one CheckFailure, which
 * pairs a kind with a sentence for the user and a technical detail. An error's own kind is first
 * mapped to a CheckFailureKind, which then picks the sentence, while the error's message goes into
 * the detail. Two failures choose their sentence differently: a parse error shares one sentence
 * across two kinds, and an unusable updater folder brings its own. Nothing here keeps state, so
 * the functions can be called in any order.
 */
#include "updater/check_failure.h"

#include "check/check_failure_from.h"

namespace updater {

// The switch has no default label, so a compiler can warn when a new kind is left out. The text
// after it covers a value outside the enumeration, such as one cast from a number. The views point
// at string literals and stay valid for the whole run.
std::string_view toString(CheckFailureKind kind) {
  switch (kind) {
    case CheckFailureKind::insecureAddress:
      return "insecure address";
    case CheckFailureKind::insecureRedirect:
      return "insecure redirect";
    case CheckFailureKind::untrustedCertificate:
      return "untrusted certificate";
    case CheckFailureKind::cannotConnect:
      return "cannot connect";
    case CheckFailureKind::connectionLost:
      return "connection lost";
    case CheckFailureKind::timedOut:
      return "timed out";
    case CheckFailureKind::httpStatus:
      return "HTTP error status";
    case CheckFailureKind::transferFailed:
      return "transfer failed";
    case CheckFailureKind::feedTooLarge:
      return "feed too large";
    case CheckFailureKind::malformedFeed:
      return "malformed feed";
    case CheckFailureKind::feedSignature:
      return "bad feed signature";
    case CheckFailureKind::wrongApplication:
      return "feed for another application";
    case CheckFailureKind::replayedFeed:
      return "replayed feed";
    case CheckFailureKind::expiredFeed:
      return "expired feed";
    case CheckFailureKind::downloadTooLarge:
      return "download too large";
    case CheckFailureKind::downloadLength:
      return "download length mismatch";
    case CheckFailureKind::downloadSignature:
      return "bad download signature";
    case CheckFailureKind::storage:
      return "storage error";
    case CheckFailureKind::install:
      return "install failed";
    case CheckFailureKind::cancelled:
      return "cancelled";
  }
  return "check failed";
}

}  // namespace updater

namespace updater::detail {

// A new kind needs a case here as well as in toString; without one it falls through to the
// sentence of transferFailed. The wording says whether a download was deleted, so it has to stay
// in step with what the download code does with the file.
std::string_view sentenceFor(CheckFailureKind kind) {
  switch (kind) {
    case CheckFailureKind::insecureAddress:
      return "The update address is not a secure (HTTPS) address.";
    case CheckFailureKind::insecureRedirect:
      return "The update server sent the updater to an address that is not secure.";
    case CheckFailureKind::untrustedCertificate:
      return "The update server's identity could not be verified.";
    case CheckFailureKind::cannotConnect:
      return "The update server could not be reached.";
    case CheckFailureKind::connectionLost:
      return "The connection to the update server broke off before the transfer was complete.";
    case CheckFailureKind::timedOut:
      return "The update server did not answer in time.";
    case CheckFailureKind::httpStatus:
      return "The update server could not provide the update.";
    case CheckFailureKind::transferFailed:
      return "The update could not be fetched.";
    case CheckFailureKind::feedTooLarge:
      return "The update information is larger than allowed.";
    case CheckFailureKind::malformedFeed:
      return "The update information is damaged.";
    case CheckFailureKind::feedSignature:
      return "The update information could not be verified.";
    case CheckFailureKind::wrongApplication:
      return "The update information is for a different application.";
    case CheckFailureKind::replayedFeed:
      return "The update information is older than information seen before.";
    case CheckFailureKind::expiredFeed:
      return "The update information is out of date.";
    case CheckFailureKind::downloadTooLarge:
      return "The update is larger than announced and was deleted.";
    case CheckFailureKind::downloadLength:
      return "The update is not complete and was deleted.";
    case CheckFailureKind::downloadSignature:
      return "The update could not be verified and was deleted.";
    case CheckFailureKind::storage:
      return "The update could not be saved on this computer.";
    case CheckFailureKind::install:
      return "The update could not be installed.";
    case CheckFailureKind::cancelled:
      return "The update was cancelled.";
  }
  return "The update could not be fetched.";
}

namespace {

// Copies the sentence out of its literal and takes over `detail`, so the result owns its text and
// may outlive the error it came from.
CheckFailure failureOf(CheckFailureKind kind, std::string detail) {
  return {kind, std::string(sentenceFor(kind)), std::move(detail)};
}

// Most kinds keep their name. A body over its cap counts as feedTooLarge, not downloadTooLarge,
// and a local file error becomes storage, since the network is not at fault there. The general
// `failed` leaves the switch and shares transferFailed with any unknown value.
CheckFailureKind kindOf(TransportErrorKind kind) {
  switch (kind) {
    case TransportErrorKind::insecureAddress:
      return CheckFailureKind::insecureAddress;
    case TransportErrorKind::insecureRedirect:
      return CheckFailureKind::insecureRedirect;
    case TransportErrorKind::untrustedCertificate:
      return CheckFailureKind::untrustedCertificate;
    case TransportErrorKind::cannotConnect:
      return CheckFailureKind::cannotConnect;
    case TransportErrorKind::connectionLost:
      return CheckFailureKind::connectionLost;
    case TransportErrorKind::timedOut:
      return CheckFailureKind::timedOut;
    case TransportErrorKind::httpStatus:
      return CheckFailureKind::httpStatus;
    case TransportErrorKind::tooLarge:
      return CheckFailureKind::feedTooLarge;
    case TransportErrorKind::localFile:
      return CheckFailureKind::storage;
    case TransportErrorKind::cancelled:
      return CheckFailureKind::cancelled;
    case TransportErrorKind::failed:
      break;
  }
  return CheckFailureKind::transferFailed;
}

// An unknown value ends as feedSignature, so a trust error that has no case here is still reported
// as a failed verification.
CheckFailureKind kindOf(TrustErrorKind kind) {
  switch (kind) {
    case TrustErrorKind::badSignature:
      return CheckFailureKind::feedSignature;
    case TrustErrorKind::wrongApplication:
      return CheckFailureKind::wrongApplication;
    case TrustErrorKind::replayed:
      return CheckFailureKind::replayedFeed;
    case TrustErrorKind::expired:
      return CheckFailureKind::expiredFeed;
  }
  return CheckFailureKind::feedSignature;
}

}  // namespace

// The sentence depends on the kind alone; `what` shows up just in the detail. With "the feed" and
// a message "no answer", the detail reads "the feed: no answer".
CheckFailure failureFrom(const TransportError& error, std::string_view what) {
  return failureOf(kindOf(error.kind), std::string(what) + ": " + error.message);
}

// Bypasses failureOf because kind and sentence part ways here: a tooLarge error keeps the kind
// feedTooLarge but gets the sentence of malformedFeed. A transport error of kind tooLarge does go
// through failureOf, so it shows the feedTooLarge sentence instead. The detail carries the place
// of the error, as in "at byte 120: " followed by the message.
CheckFailure failureFrom(const FeedError& error) {
  // One sentence for both: a feed over its cap is as unusable as a damaged one.
  return {error.kind == FeedErrorKind::tooLarge ? CheckFailureKind::feedTooLarge
                                                : CheckFailureKind::malformedFeed,
          std::string(sentenceFor(CheckFailureKind::malformedFeed)),
          "feed: " + std::string(toString(error.kind)) + " at byte " +
              std::to_string(error.offset) + ": " + error.message};
}

// The message becomes the detail unchanged, with no prefix for the resource as transport and feed
// errors have.
CheckFailure failureFrom(const TrustError& error) {
  return failureOf(kindOf(error.kind), error.message);
}

CheckFailure storageFailure(std::string detail) {
  return failureOf(CheckFailureKind::storage, std::move(detail));
}

// Shares its kind and sentence with a bad feed signature, so code that looks at the kind cannot
// tell the two apart; the difference is in `detail`.
CheckFailure verificationUnavailableFailure(std::string detail) {
  return failureOf(CheckFailureKind::feedSignature, std::move(detail));
}

// Built without failureOf because the usual storage sentence speaks of an update that could not be
// saved, while here the updater stopped before fetching one.
CheckFailure unsafeFolderFailure(std::string detail) {
  return {CheckFailureKind::storage,
          "The updater has no safe folder for its files on this computer, so it did not update.",
          std::move(detail)};
}

}  // namespace updater::detail
