#include "updater/check_failure.h"

#include "check/check_failure_from.h"

namespace updater {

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
namespace {

const char* const kFeedNotVerified = "The update information could not be verified.";

}  // namespace

CheckFailure failureFrom(const TransportError& error, std::string_view what) {
  const std::string detail = std::string(what) + ": " + error.message;
  switch (error.kind) {
    case TransportErrorKind::insecureAddress:
      return {CheckFailureKind::insecureAddress,
              "The update address is not a secure (HTTPS) address.", detail};
    case TransportErrorKind::insecureRedirect:
      return {CheckFailureKind::insecureRedirect,
              "The update server sent the updater to an address that is not secure.", detail};
    case TransportErrorKind::untrustedCertificate:
      return {CheckFailureKind::untrustedCertificate,
              "The update server's identity could not be verified.", detail};
    case TransportErrorKind::cannotConnect:
      return {CheckFailureKind::cannotConnect, "The update server could not be reached.", detail};
    case TransportErrorKind::connectionLost:
      return {CheckFailureKind::connectionLost,
              "The connection to the update server broke off before the transfer was complete.",
              detail};
    case TransportErrorKind::timedOut:
      return {CheckFailureKind::timedOut, "The update server did not answer in time.", detail};
    case TransportErrorKind::httpStatus:
      return {CheckFailureKind::httpStatus, "The update server could not provide the update.",
              detail};
    case TransportErrorKind::tooLarge:
      return {CheckFailureKind::feedTooLarge, "The update information is larger than allowed.",
              detail};
    case TransportErrorKind::localFile:
      return {CheckFailureKind::storage, "The update could not be saved on this computer.", detail};
    case TransportErrorKind::cancelled:
      return {CheckFailureKind::cancelled, "The update was cancelled.", detail};
    case TransportErrorKind::failed:
      break;
  }
  return {CheckFailureKind::transferFailed, "The update could not be fetched.", detail};
}

CheckFailure failureFrom(const FeedError& error) {
  return {error.kind == FeedErrorKind::tooLarge ? CheckFailureKind::feedTooLarge
                                                : CheckFailureKind::malformedFeed,
          "The update information is damaged.",
          "feed: " + std::string(toString(error.kind)) + " at byte " +
              std::to_string(error.offset) + ": " + error.message};
}

CheckFailure failureFrom(const TrustError& error) {
  switch (error.kind) {
    case TrustErrorKind::badSignature:
      return {CheckFailureKind::feedSignature, kFeedNotVerified, error.message};
    case TrustErrorKind::wrongApplication:
      return {CheckFailureKind::wrongApplication,
              "The update information is for a different application.", error.message};
    case TrustErrorKind::replayed:
      return {CheckFailureKind::replayedFeed,
              "The update information is older than information seen before.", error.message};
    case TrustErrorKind::expired:
      return {CheckFailureKind::expiredFeed, "The update information is out of date.",
              error.message};
  }
  return {CheckFailureKind::feedSignature, kFeedNotVerified, error.message};
}

CheckFailure storageFailure(std::string detail) {
  return {CheckFailureKind::storage, "The update could not be saved on this computer.",
          std::move(detail)};
}

CheckFailure verificationUnavailableFailure(std::string detail) {
  return {CheckFailureKind::feedSignature, kFeedNotVerified, std::move(detail)};
}

CheckFailure unsafeFolderFailure(std::string detail) {
  return {CheckFailureKind::storage,
          "The updater has no safe folder for its files on this computer, so it did not update.",
          std::move(detail)};
}

}  // namespace updater::detail
