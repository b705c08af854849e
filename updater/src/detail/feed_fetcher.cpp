#include "detail/feed_fetcher.h"

#include "detail/check_failures.h"
#include "detail/private_folder.h"
#include "foundation/files.h"
#include "updater/encoding.h"
#include "updater/feed_trust.h"

namespace updater::detail {
namespace {

constexpr std::size_t maxSignatureFileBytes = 4096;

}  // namespace

std::string signatureAddressOf(std::string_view feedUrl) {
  const auto queryStart = feedUrl.find_first_of("?#");
  std::string address(feedUrl.substr(0, queryStart));
  address += ".sig";
  if (queryStart != std::string_view::npos) address += feedUrl.substr(queryStart);
  return address;
}

Expected<FetchedFeed, CheckFailure> FeedFetcher::fetch(const FeedRequest& request,
                                                       std::stop_token stop) {
  if (auto unsafe = ensurePrivateFolder(_cacheFolder)) return unsafeFolderFailure(*unsafe);
  // The cache is kept per address, so that validators of one feed are never sent for another.
  const Digest urlDigest = digestOf(request.url);
  const std::string cacheName = "feed-" + toHex(std::span(urlDigest).first(8));
  const auto cachedFeedFile = _cacheFolder / (cacheName + ".xml");
  const auto cachedSignatureFile = _cacheFolder / (cacheName + ".xml.sig");
  auto cachedFeed = foundation::readWholeFile(cachedFeedFile);
  auto cachedSignature = foundation::readWholeFile(cachedSignatureFile);
  const bool haveCache =
      cachedFeed && cachedFeed->exists && cachedSignature && cachedSignature->exists;

  auto response = _http.fetch(request.url, _limits.maxBytes,
                              haveCache ? request.validators : CacheValidators{}, stop);
  if (!response) return failureFrom(response.error(), "the feed");
  if (response->notModified()) {
    return accept(request, cachedFeed->bytes, cachedSignature->bytes, request.validators);
  }

  auto signature =
      _http.fetch(signatureAddressOf(request.url), maxSignatureFileBytes, {}, std::move(stop));
  if (!signature) return failureFrom(signature.error(), "the feed's signature");
  auto accepted = accept(request, response->body, signature->body, response->validators);
  if (!accepted) return accepted;
  // A cache that cannot be written only costs a full fetch next time, so the validators that
  // would point at it are dropped.
  if (writePrivateFile(cachedFeedFile, response->body) ||
      writePrivateFile(cachedSignatureFile, signature->body)) {
    accepted->validators = {};
  }
  return accepted;
}

Expected<FetchedFeed, CheckFailure> FeedFetcher::accept(const FeedRequest& request,
                                                        std::string_view feed,
                                                        std::string_view signature,
                                                        CacheValidators validators) {
  // The signature is checked first, so that the parser only ever reads what the publisher wrote.
  if (auto untrusted = checkFeedSignature(feed, signature, request.trustedKeys)) {
    return failureFrom(*untrusted);
  }
  auto parsed = parseFeed(feed, _limits);
  if (!parsed) return failureFrom(parsed.error());
  if (auto refused = checkFeedIdentity(*parsed, request.applicationId, request.highestSerialSeen,
                                       request.now)) {
    return failureFrom(*refused);
  }
  return FetchedFeed{std::move(parsed).value(), std::move(validators)};
}

}  // namespace updater::detail
