#pragma once

#include <chrono>
#include <filesystem>

#include "feed/feed_source.h"
#include "updater/http_client.h"
#include "updater/state_store.h"

namespace updater::detail {

// The feed fetched by the check helper, a program of the updater's own that holds the network
// stack, checks the feed's signature and parses it, and hands back the bytes it accepted: this
// process never loads libcurl or TLS, and what a server sends is first read by a process that can
// do little else. The helper is trusted less than this process: its answer is read by the
// message format's rules (check_helper/protocol.h), and the feed it hands back is checked
// again by FeedFetcher, so a helper taken over can make a check fail but never pass.
//
// The helper is started in a session of its own, with a pipe for each standard stream and only
// the environment a transfer reads (kHelperEnvironment): it shares no terminal with the user and
// sees none of the user's buses, displays, agents or key logs.
class HelperFeedSource final : public FeedSource {
 public:
  // `log` hears, from the thread the check runs on, what the helper's sandbox holds (once, and
  // again when that changes) and what the helper wrote to its standard error.
  HelperFeedSource(std::filesystem::path helper, TransportSettings settings, WarningSink log)
      : _helper(std::move(helper)), _settings(std::move(settings)), _log(std::move(log)) {}

  // A helper that cannot be started, ends without a whole answer, answers what is not one, or
  // is still at work past its own time limits and a margin is ended and reported as a failed
  // transfer; a stop requested ends it at once.
  [[nodiscard]] Expected<FeedDownload, CheckFailure> download(const FeedDownloadRequest& request,
                                                              std::stop_token stop) override;

  // How long a helper is given beyond the time limits of its two requests.
  static constexpr std::chrono::seconds kMargin{5};

 private:
  void logSandbox(const std::string& description);

  std::filesystem::path _helper;
  TransportSettings _settings;
  WarningSink _log;
  std::string _loggedSandbox;
};

// The environment variables a helper inherits, all others left out: the proxy variables libcurl
// reads, the certificate locations OpenSSL reads, the locale, the time zone and the home folder
// (libcurl's .netrc lookup); on Windows also what the system needs to start a networked program
// and the search path of its libraries.
// A name ending in '*' stands for every name that starts with the rest.
extern const std::vector<std::string> kHelperEnvironment;

}  // namespace updater::detail
