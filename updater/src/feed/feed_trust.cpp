/*
 * Decides whether a feed may be believed, in two steps that callers run separately. The first
 * works on raw bytes and finds which trusted key signed them; the second needs the parsed feed and
 * compares its claims with what the caller expects. Both report a refusal as a TrustError with a
 * kind and a readable message.
 */
#include "updater/feed_trust.h"

#include "crypto/sodium_library.h"
#include "feed/rfc822_date.h"
#include "updater/encoding.h"

namespace updater {

std::string formatSignatureFile(const Signature& signature) {
  // The newline is cut off again by checkFeedSignature().
  return toBase64(signature) + "\n";
}

Expected<PublicKey, TrustError> checkFeedSignature(std::string_view feedBytes,
                                                   std::string_view signatureFile,
                                                   std::span<const PublicKey> trusted) {
  // Only the first line counts. Without a newline, find() gives npos and the whole text is taken;
  // a "\r" left by a CRLF ending is dropped next, before decoding.
  std::string_view line = signatureFile.substr(0, signatureFile.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const auto signature = fixedFromBase64<64>(line);
  if (!signature) {
    return TrustError{TrustErrorKind::badSignature,
                      "the feed's signature file does not hold a base64 Ed25519 signature"};
  }
  const detail::SodiumLibrary sodium;  // one load for the digest and the signature
  const auto signer = signerOf(SignedContent::feed, digestOf(feedBytes), *signature, trusted);
  if (!signer) {
    return TrustError{TrustErrorKind::badSignature,
                      "the feed's signature does not match its content under any trusted key"};
  }
  return *signer;
}

std::optional<TrustError> checkFeedIdentity(const Feed& feed, std::string_view applicationId,
                                            std::optional<std::uint64_t> highestSerialSeen,
                                            foundation::WallTime now) {
  // The checks run in order and the first that fails is the one reported.
  if (feed.applicationId != applicationId) {
    return TrustError{TrustErrorKind::wrongApplication, "the feed is for application '" +
                                                            feed.applicationId + "', not '" +
                                                            std::string(applicationId) + "'"};
  }
  // An equal serial passes, so the same feed can be read again: after 7, another 7 is accepted and
  // 6 is refused. With no serial seen yet, there is nothing to compare.
  if (highestSerialSeen && feed.serial < *highestSerialSeen) {
    return TrustError{TrustErrorKind::replayed,
                      "the feed has serial " + std::to_string(feed.serial) +
                          ", older than serial " + std::to_string(*highestSerialSeen) +
                          " seen before: an old feed is being replayed"};
  }
  // The expiry instant itself already counts as expired.
  if (feed.expires && *feed.expires <= now) {
    return TrustError{TrustErrorKind::expired,
                      "the feed expired on " + detail::formatRfc822Date(*feed.expires)};
  }
  return std::nullopt;
}

}  // namespace updater
