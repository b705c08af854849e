#pragma once

// The checks that make a fetched feed trustworthy: its detached signature over the exact bytes
// served, then its identity (the application it is for, its serial and its expiry time). Start
// with `checkFeedSignature`, then `checkFeedIdentity`.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "foundation/clock.h"
#include "updater/expected.h"
#include "updater/feed.h"

namespace updater {

enum class TrustErrorKind { badSignature, wrongApplication, replayed, expired };

struct TrustError {
  TrustErrorKind kind;
  std::string message;
};

// The detached signature file holds the base64 signature on its first line.
std::string formatSignatureFile(const Signature& signature);

// The trusted key that signed the feed, or why none did.
[[nodiscard]] Expected<PublicKey, TrustError> checkFeedSignature(
    std::string_view feedBytes, std::string_view signatureFile, std::span<const PublicKey> trusted);

// `highestSerialSeen` is the largest serial of a feed accepted before under the key that signed
// this one, if any; a feed with the same serial is the same feed fetched again and passes.
[[nodiscard]] std::optional<TrustError> checkFeedIdentity(
    const Feed& feed, std::string_view applicationId,
    std::optional<std::uint64_t> highestSerialSeen, foundation::WallTime now);

}  // namespace updater
