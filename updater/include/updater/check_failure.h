#pragma once

// Why a check or a download ended without an update ready to install, in words a user reads.
// A user driver (user_driver.h) is handed a `CheckFailure`; start with its message.

#include <string>
#include <string_view>

namespace updater {

// Why a check or a download ended without an update ready to install.
enum class CheckFailureKind {
  insecureAddress,
  insecureRedirect,
  untrustedCertificate,
  cannotConnect,
  connectionLost,  // reached, then the connection broke off during the transfer
  timedOut,
  httpStatus,
  transferFailed,
  feedTooLarge,
  malformedFeed,
  feedSignature,
  wrongApplication,
  replayedFeed,
  expiredFeed,
  downloadTooLarge,
  downloadLength,
  downloadSignature,
  storage,
  install,    // unpacking, swapping in or starting the new version
  cancelled,  // stopped on request: nothing to tell the user
};

struct CheckFailure {
  CheckFailureKind kind;
  // One sentence for the user.
  std::string message;
  // What exactly went wrong, for the curious and for reports.
  std::string detail;
};

std::string_view toString(CheckFailureKind kind);

}  // namespace updater
