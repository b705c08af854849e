#pragma once

#include <cstddef>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "updater/check_failure.h"
#include "updater/expected.h"
#include "updater/feed.h"
#include "updater/feed_parser.h"
#include "updater/http_client.h"
#include "updater/signature.h"

namespace updater::detail {

// Most a feed's detached signature file may hold.
constexpr std::size_t kMaxSignatureFileBytes = 4096;

struct FeedDownloadRequest {
  std::string url;
  // Those of the cached copy, so that an unchanged feed costs a 304; empty without one.
  CacheValidators validators;
  std::vector<PublicKey> trustedKeys;
  FeedLimits limits;
};

// The feed and its signature file as the server sent them, or the server's word that the copy
// the request's validators stand for is still current.
struct FeedDownload {
  bool notModified = false;
  std::string feed;
  std::string signature;
  CacheValidators validators;
};

// Where a check's bytes come from: this process's HTTPS client, or the check helper.
// Blocking; runs on the worker thread.
class FeedSource {
 public:
  FeedSource() = default;
  virtual ~FeedSource() = default;
  FeedSource(const FeedSource&) = delete;
  FeedSource& operator=(const FeedSource&) = delete;

  [[nodiscard]] virtual Expected<FeedDownload, CheckFailure> download(
      const FeedDownloadRequest& request, std::stop_token stop) = 0;
};

// The feed, then its signature file, over HTTPS from this process. Checks neither.
class HttpFeedSource final : public FeedSource {
 public:
  explicit HttpFeedSource(HttpClient& http) : _http(http) {}

  [[nodiscard]] Expected<FeedDownload, CheckFailure> download(const FeedDownloadRequest& request,
                                                              std::stop_token stop) override;

 private:
  HttpClient& _http;
};

// A feed whose signature checked out, and the trusted key that made it.
struct SignedFeed {
  Feed feed;
  PublicKey signer;
};

// The feed read, if its signature checks out under a trusted key. Signature first, so that the
// parser only ever reads what the publisher wrote.
[[nodiscard]] Expected<SignedFeed, CheckFailure> readSignedFeed(std::string_view feed,
                                                                std::string_view signature,
                                                                std::span<const PublicKey> trusted,
                                                                const FeedLimits& limits);

// Where the detached signature of a feed lives: the feed's path with ".sig" appended.
std::string signatureAddressOf(std::string_view feedUrl);

}  // namespace updater::detail
