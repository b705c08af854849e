/*
 * Fetches a signed feed, checks it and keeps the accepted bytes on disk, so that a 304 answer can
 * be served from that copy. The cached copy is read before the request goes out, because it
 * decides whether validators are sent and raises the serial a new feed is measured against. Fresh
 * and cached feeds pass the same signature and identity checks. A separate scan of the cache
 * folder recovers the highest serial per signing key.
 */
#include "check/feed_fetcher.h"

#include "check/check_failure_from.h"
#include "crypto/sodium_library.h"
#include "foundation/files.h"
#include "system/private_folder.h"
#include "updater/encoding.h"
#include "updater/feed_trust.h"

namespace updater::detail {

Expected<FetchedFeed, CheckFailure> FeedFetcher::fetch(const FeedRequest& request,
                                                       std::stop_token stop) {
  if (auto unsafe = ensurePrivateFolder(_cacheFolder)) return unsafeFolderFailure(*unsafe);
  // One load of libsodium for the check's digests and signatures. Without it nothing could be
  // verified, so nothing is fetched.
  std::optional<SodiumLibrary> sodium;
  try {
    sodium.emplace();
  } catch (const std::exception& error) {
    return verificationUnavailableFailure(error.what());
  }
  // The cache is kept per address, so that validators of one feed are never sent for another.
  const Digest urlDigest = digestOf(request.url);
  // The first 8 digest bytes keep the name short. cachedSerials finds feeds by this "feed-" prefix
  // and ".xml" ending, so the naming must change in both places.
  const std::string cacheName = "feed-" + toHex(std::span(urlDigest).first(8));
  const auto cachedFeedFile = _cacheFolder / (cacheName + ".xml");
  const auto cachedSignatureFile = _cacheFolder / (cacheName + ".xml.sig");
  const std::optional<SignedFeed> cached = readCache(request, cachedFeedFile, cachedSignatureFile);
  std::map<PublicKey, std::uint64_t> highestSerials = request.highestSerials;
  if (cached) {
    // A signer the request does not list starts at 0 here. If the request holds 7 and the cache 9,
    // the limit becomes 9; with 12 and 9 it stays 12.
    std::uint64_t& highest = highestSerials[cached->signer];
    highest = std::max(highest, cached->feed.serial);
  }
  // Looks up the serial under the feed's own signer, so serials of different keys are not
  // compared. It captures the map by reference and runs after the cached serial has been merged
  // in.
  auto checkIdentity = [&](const SignedFeed& feed) {
    const auto highest = highestSerials.find(feed.signer);
    return checkFeedIdentity(feed.feed, request.applicationId,
                             highest == highestSerials.end()
                                 ? std::nullopt
                                 : std::optional<std::uint64_t>(highest->second),
                             request.now);
  };

  // Validators go out only with a readable cached copy, since a 304 answer would otherwise have no
  // feed behind it.
  auto response = _source.download(
      {request.url, cached ? request.validators : CacheValidators{}, request.trustedKeys, _limits},
      std::move(stop));
  if (!response) return response.error();
  if (response->notModified) {
    if (!cached) {
      return failureFrom(TransportError{TransportErrorKind::failed,
                                        "the server answered 304 Not Modified to a request "
                                        "without validators",
                                        304},
                         "the feed");
    }
    // The cached feed may have expired since it was stored, or fall below a serial the request
    // knows of, so it is checked against this request.
    if (auto refused = checkIdentity(*cached)) return failureFrom(*refused);
    return FetchedFeed{cached->feed, cached->signer, request.validators};
  }

  auto fetched = readSignedFeed(response->feed, response->signature, request.trustedKeys, _limits);
  if (!fetched) return fetched.error();
  if (auto refused = checkIdentity(*fetched)) return failureFrom(*refused);
  FetchedFeed accepted{std::move(fetched->feed), fetched->signer, response->validators};
  // A cache that cannot be written only costs a full fetch next time, so the validators that
  // would point at it are dropped.
  if (writePrivateFile(cachedFeedFile, response->feed) ||
      writePrivateFile(cachedSignatureFile, response->signature)) {
    accepted.validators = {};
  }
  return accepted;
}

std::map<PublicKey, std::uint64_t> FeedFetcher::cachedSerials(
    const std::string& applicationId, const std::vector<PublicKey>& trustedKeys) const {
  std::map<PublicKey, std::uint64_t> serials;
  // One load of libsodium for every signature; without it nothing can be recovered.
  std::optional<SodiumLibrary> sodium;
  try {
    sodium.emplace();
  } catch (const std::exception&) {
    return serials;
  }
  std::error_code error;
  // With the error code, a folder that cannot be opened gives an empty range and so an empty map.
  // The ".xml.sig" files fail the ending test and are read next to their feed instead.
  for (const auto& entry : std::filesystem::directory_iterator(_cacheFolder, error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with("feed-") || !name.ends_with(".xml")) continue;
    auto feed = foundation::readWholeFile(entry.path(), _limits.maxBytes);
    auto signature = foundation::readWholeFile(entry.path().string() + ".sig");
    if (!feed || !feed->exists || !signature || !signature->exists) continue;
    auto read = readSignedFeed(feed->bytes, signature->bytes, trustedKeys, _limits);
    // A feed that fails to verify or belongs to another application is skipped, so one bad file
    // does not hide the serials of the others.
    if (!read || read->feed.applicationId != applicationId) continue;
    std::uint64_t& highest = serials[read->signer];
    highest = std::max(highest, read->feed.serial);
  }
  return serials;
}

// Any problem counts as having no cache, which leads to a full fetch rather than a failure. The
// keys are those of the current request, and the application id is compared so that another
// application's serial cannot raise the limit in fetch.
std::optional<SignedFeed> FeedFetcher::readCache(const FeedRequest& request,
                                                 const std::filesystem::path& feedFile,
                                                 const std::filesystem::path& signatureFile) const {
  auto feed = foundation::readWholeFile(feedFile);
  auto signature = foundation::readWholeFile(signatureFile);
  if (!feed || !feed->exists || !signature || !signature->exists) return std::nullopt;
  auto read = readSignedFeed(feed->bytes, signature->bytes, request.trustedKeys, _limits);
  if (!read || read->feed.applicationId != request.applicationId) return std::nullopt;
  return std::move(read).value();
}

}  // namespace updater::detail
