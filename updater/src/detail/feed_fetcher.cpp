/*
 * Fetches a feed and its separate signature, and returns the feed only if a trusted key signed it
 * and the identity check accepts it. The cached copy is read first: it can raise the highest
 * serial known for its signer, and it decides whether validators may be sent. A 304 is answered
 * from that copy, while a full answer is verified, checked and then written to the cache. Cached
 * and downloaded bytes go through the same read().
 */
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

// The suffix goes on the path, ahead of any query or fragment: feed.xml?channel=beta becomes
// feed.xml.sig?channel=beta.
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
  // Eight digest bytes give 16 hex digits, a valid file name whatever characters the address
  // contains.
  const std::string cacheName = "feed-" + toHex(std::span(urlDigest).first(8));
  const auto cachedFeedFile = _cacheFolder / (cacheName + ".xml");
  const auto cachedSignatureFile = _cacheFolder / (cacheName + ".xml.sig");
  const std::optional<SignedFeed> cached = readCache(request, cachedFeedFile, cachedSignatureFile);
  std::map<PublicKey, std::uint64_t> highestSerials = request.highestSerials;
  if (cached) {
    // A signer not yet in the map starts at 0 here, so the cached serial wins. With 7 in the
    // request and 9 in the cache, 9 is what the check gets.
    std::uint64_t& highest = highestSerials[cached->signer];
    highest = std::max(highest, cached->feed.serial);
  }
  auto checkIdentity = [&](const SignedFeed& feed) {
    const auto highest = highestSerials.find(feed.signer);
    return checkFeedIdentity(feed.feed, request.applicationId,
                             highest == highestSerials.end()
                                 ? std::nullopt
                                 : std::optional<std::uint64_t>(highest->second),
                             request.now);
  };

  // Validators go out only with a usable cached copy, since a 304 carries no body and would
  // otherwise leave nothing to return.
  auto response = _http.fetch(request.url, _limits.maxBytes,
                              cached ? request.validators : CacheValidators{}, stop);
  if (!response) return failureFrom(response.error(), "the feed");
  if (response->notModified()) {
    if (!cached) {
      return failureFrom(TransportError{TransportErrorKind::failed,
                                        "the server answered 304 Not Modified to a request "
                                        "without validators",
                                        response->status},
                         "the feed");
    }
    // Checked again although it was accepted before, because the time and the known serials in
    // this request may differ from those at that fetch.
    if (auto refused = checkIdentity(*cached)) return failureFrom(*refused);
    return FetchedFeed{cached->feed, cached->signer, request.validators};
  }

  // No validators are sent for the signature: its bytes are needed to verify the new feed.
  auto signature =
      _http.fetch(signatureAddressOf(request.url), maxSignatureFileBytes, {}, std::move(stop));
  if (!signature) return failureFrom(signature.error(), "the feed's signature");
  auto fetched = read(request, response->body, signature->body);
  if (!fetched) return fetched.error();
  if (auto refused = checkIdentity(*fetched)) return failureFrom(*refused);
  FetchedFeed accepted{std::move(fetched->feed), fetched->signer, response->validators};
  // A cache that cannot be written only costs a full fetch next time, so the validators that
  // would point at it are dropped.
  if (writePrivateFile(cachedFeedFile, response->body) ||
      writePrivateFile(cachedSignatureFile, signature->body)) {
    // The second write is skipped if the first fails. Should a new feed end up beside an old
    // signature, readCache() finds that they do not match and treats the cache as absent.
    accepted.validators = {};
  }
  return accepted;
}

// A missing, unreadable, wrongly signed or unparsable copy is no error, just no cache, which leads
// to a full fetch.
std::optional<SignedFeed> FeedFetcher::readCache(const FeedRequest& request,
                                                 const std::filesystem::path& feedFile,
                                                 const std::filesystem::path& signatureFile) const {
  auto feed = foundation::readWholeFile(feedFile);
  auto signature = foundation::readWholeFile(signatureFile);
  if (!feed || !feed->exists || !signature || !signature->exists) return std::nullopt;
  auto read = this->read(request, feed->bytes, signature->bytes);
  // The file name depends on the address alone, so a copy for another application can lie under it
  // and is ignored.
  if (!read || read->feed.applicationId != request.applicationId) return std::nullopt;
  return std::move(read).value();
}

Expected<SignedFeed, CheckFailure> FeedFetcher::read(const FeedRequest& request,
                                                     std::string_view feed,
                                                     std::string_view signature) const {
  // The signature is checked over the raw bytes before parsing, so the parser is given only bytes
  // signed by a trusted key.
  auto signer = checkFeedSignature(feed, signature, request.trustedKeys);
  if (!signer) return failureFrom(signer.error());
  auto parsed = parseFeed(feed, _limits);
  if (!parsed) return failureFrom(parsed.error());
  return SignedFeed{std::move(parsed).value(), *signer};
}

}  // namespace updater::detail
