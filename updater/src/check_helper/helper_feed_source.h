#pragma once

#include <chrono>
#include <filesystem>

#include "feed/feed_source.h"
#include "updater/http_client.h"

namespace updater::detail {

// The feed fetched by the check helper, a program of the updater's own that holds the network
// stack, checks the feed's signature and parses it, and hands back the bytes it accepted: this
// process never loads libcurl or TLS, and what a server sends is first read by a process that can
// do little else. The helper is trusted less than this process: its answer is read by the
// message format's rules (check_helper/protocol.h), and the feed it hands back is checked
// again by FeedFetcher, so a helper taken over can make a check fail but never pass.
class HelperFeedSource final : public FeedSource {
 public:
  HelperFeedSource(std::filesystem::path helper, TransportSettings settings)
      : _helper(std::move(helper)), _settings(std::move(settings)) {}

  // A helper that cannot be started, ends without a whole answer, answers what is not one, or
  // is still at work past its own time limits and a margin is ended and reported as a failed
  // transfer; a stop requested ends it at once.
  [[nodiscard]] Expected<FeedDownload, CheckFailure> download(const FeedDownloadRequest& request,
                                                              std::stop_token stop) override;

  // How long a helper is given beyond the time limits of its two requests.
  static constexpr std::chrono::seconds kMargin{5};

 private:
  std::filesystem::path _helper;
  TransportSettings _settings;
};

}  // namespace updater::detail
