#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "feed/feed_source.h"
#include "updater/check_failure.h"
#include "updater/expected.h"
#include "updater/feed.h"
#include "updater/feed_parser.h"
#include "updater/http_client.h"

namespace updater::detail {

struct FeedRequest {
  std::string url;
  std::string applicationId;
  std::vector<PublicKey> trustedKeys;
  // The highest serial accepted before under each signing key.
  std::map<PublicKey, std::uint64_t> highestSerials;
  CacheValidators validators;
  foundation::WallTime now;
};

struct FetchedFeed {
  Feed feed;
  PublicKey signer;
  CacheValidators validators;
};

// Fetches the feed and its detached signature (through `source`) and accepts the feed only when
// the signature, the application id, the serial and the expiry time all check out here, whatever
// the source checked before. The last accepted feed is kept in the cache folder so that a 304
// answer can be served from it (and is checked again). Its serial counts as accepted before,
// whatever the request says: it is the record of the serial that a lost or damaged state file
// cannot take away. Blocking; runs on the worker thread.
class FeedFetcher {
 public:
  FeedFetcher(FeedSource& source, std::filesystem::path cacheFolder, FeedLimits limits)
      : _source(source), _cacheFolder(std::move(cacheFolder)), _limits(limits) {}

  [[nodiscard]] Expected<FetchedFeed, CheckFailure> fetch(const FeedRequest& request,
                                                          std::stop_token stop);
  // The highest serial of the cached feeds of every address that still check out, per signing
  // key: what a state file that could not be read held at least.
  [[nodiscard]] std::map<PublicKey, std::uint64_t> cachedSerials(
      const std::string& applicationId, const std::vector<PublicKey>& trustedKeys) const;

 private:
  // The cached copy of the feed, if there is one whose signature still checks out.
  std::optional<SignedFeed> readCache(const FeedRequest& request,
                                      const std::filesystem::path& feedFile,
                                      const std::filesystem::path& signatureFile) const;

  FeedSource& _source;
  std::filesystem::path _cacheFolder;
  FeedLimits _limits;
};

}  // namespace updater::detail
