/*
 * Fetches a feed and its detached signature as raw bytes, and turns such a pair into a parsed
 * feed. The two halves are separate: download() makes the requests and judges nothing, while
 * readSignedFeed() needs no network and works on bytes already in hand. Errors from either end up
 * as a CheckFailure through failureFrom().
 */
#include "feed/feed_source.h"

#include "check/check_failure_from.h"
#include "updater/feed_trust.h"

namespace updater::detail {

std::string signatureAddressOf(std::string_view feedUrl) {
  // The suffix goes before a query or fragment, so "/feed.xml?a=1" becomes "/feed.xml.sig?a=1".
  // With neither present, npos makes the substr take the whole address.
  const auto queryStart = feedUrl.find_first_of("?#");
  std::string address(feedUrl.substr(0, queryStart));
  address += ".sig";
  if (queryStart != std::string_view::npos) address += feedUrl.substr(queryStart);
  return address;
}

Expected<FeedDownload, CheckFailure> HttpFeedSource::download(const FeedDownloadRequest& request,
                                                              std::stop_token stop) {
  auto response = _http.fetch(request.url, request.limits.maxBytes, request.validators, stop);
  if (!response) return failureFrom(response.error(), "the feed");
  if (response->notModified()) {
    return FeedDownload{.notModified = true, .validators = std::move(response->validators)};
  }
  // No validators here: a 304 would bring no signature bytes to return with the new feed.
  auto signature =
      _http.fetch(signatureAddressOf(request.url), kMaxSignatureFileBytes, {}, std::move(stop));
  if (!signature) return failureFrom(signature.error(), "the feed's signature");
  return FeedDownload{.feed = std::move(response->body),
                      .signature = std::move(signature->body),
                      .validators = std::move(response->validators)};
}

Expected<SignedFeed, CheckFailure> readSignedFeed(std::string_view feed, std::string_view signature,
                                                  std::span<const PublicKey> trusted,
                                                  const FeedLimits& limits) {
  auto signer = checkFeedSignature(feed, signature, trusted);
  if (!signer) return failureFrom(signer.error());
  auto parsed = parseFeed(feed, limits);
  if (!parsed) return failureFrom(parsed.error());
  return SignedFeed{std::move(parsed).value(), *signer};
}

}  // namespace updater::detail
