/*
 * Maps each failure kind to a short fixed name. These names also travel in the check helper's
 * answer, where failureKindNamed compares them to find the kind again, so they must be distinct,
 * fit the 64 bytes read for "kind", and be the same in the helper and the program.
 */
#include "updater/check_failure.h"

namespace updater {

std::string_view toString(CheckFailureKind kind) {
  // Without a default label, a compiler can warn about a kind that has no case.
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
  // Reached only by a value that no case names; the function still needs a result then.
  return "check failed";
}

}  // namespace updater
