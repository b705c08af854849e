#pragma once

#include <filesystem>
#include <map>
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
  // The highest serial accepted before under each signing key.
  std::map<PublicKey, std::uint64_t> highestSerials;
  CacheValidators validators;
  foundation::WallTime now;
};

// A feed whose signature checked out, and the trusted key that made it.
struct SignedFeed {
  Feed feed;
  PublicKey signer;
};

struct FetchedFeed {
  Feed feed;
  PublicKey signer;
  CacheValidators validators;
};

// Fetches the feed and its detached signature and accepts the feed only when the signature, the
// application id, the serial and the expiry time all check out. The last accepted feed is kept
// in the cache folder so that a 304 answer can be served from it (and is checked again). Its
// serial counts as accepted before, whatever the request says: it is the record of the serial
// that a lost or damaged state file cannot take away. Blocking; runs on the worker thread.
class FeedFetcher {
 public:
  FeedFetcher(HttpClient& http, std::filesystem::path cacheFolder, FeedLimits limits)
      : _http(http), _cacheFolder(std::move(cacheFolder)), _limits(limits) {}

  [[nodiscard]] Expected<FetchedFeed, CheckFailure> fetch(const FeedRequest& request,
                                                          std::stop_token stop);

 private:
  // Signature first, so that the parser only ever reads what the publisher wrote.
  Expected<SignedFeed, CheckFailure> read(const FeedRequest& request, std::string_view feed,
                                          std::string_view signature) const;
  // The cached copy of the feed, if there is one whose signature still checks out.
  std::optional<SignedFeed> readCache(const FeedRequest& request,
                                      const std::filesystem::path& feedFile,
                                      const std::filesystem::path& signatureFile) const;

  HttpClient& _http;
  std::filesystem::path _cacheFolder;
  FeedLimits _limits;
};

// Where the detached signature of a feed lives: the feed's path with ".sig" appended.
std::string signatureAddressOf(std::string_view feedUrl);

}  // namespace updater::detail
