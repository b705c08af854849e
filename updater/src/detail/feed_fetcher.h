#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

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
  std::optional<std::uint64_t> highestSerialSeen;
  CacheValidators validators;
  foundation::WallTime now;
};

struct FetchedFeed {
  Feed feed;
  CacheValidators validators;
};

// Fetches the feed and its detached signature and accepts the feed only when the signature, the
// application id, the serial and the expiry time all check out. The last accepted feed is kept
// in the cache folder so that a 304 answer can be served from it (and is checked again).
// Blocking; runs on the worker thread.
class FeedFetcher {
 public:
  FeedFetcher(HttpClient& http, std::filesystem::path cacheFolder, FeedLimits limits)
      : _http(http), _cacheFolder(std::move(cacheFolder)), _limits(limits) {}

  [[nodiscard]] Expected<FetchedFeed, CheckFailure> fetch(const FeedRequest& request,
                                                          std::stop_token stop);

 private:
  Expected<FetchedFeed, CheckFailure> accept(const FeedRequest& request, std::string_view feed,
                                             std::string_view signature,
                                             CacheValidators validators);

  HttpClient& _http;
  std::filesystem::path _cacheFolder;
  FeedLimits _limits;
};

// Where the detached signature of a feed lives: the feed's path with ".sig" appended.
std::string signatureAddressOf(std::string_view feedUrl);

}  // namespace updater::detail
