#include "check_helper/check_helper.h"

#include "check/check_failure_from.h"
#include "check_helper/protocol.h"
#include "check_helper/sandbox.h"
#include "feed/feed_source.h"
#include "updater/http_client.h"

namespace updater::check_helper {

std::string answerCheckRequest(std::string_view request) {
  // Before anything else: nothing the server sends is read by a process that has not given up
  // what it does not need, and a restriction the system refuses ends the check here.
  const SandboxReport sandbox = restrictThisProcess();
  detail::CheckAnswer answer{.sandbox = sandbox.description, .sandboxRefused = sandbox.refused};
  if (sandbox.refused) return detail::encodeCheckAnswer(answer);
  auto decoded = detail::decodeCheckRequest(request);
  if (!decoded) {
    answer.outcome = CheckFailure{
        CheckFailureKind::transferFailed,
        std::string(detail::sentenceFor(CheckFailureKind::transferFailed)), decoded.error()};
    return detail::encodeCheckAnswer(answer);
  }
  TransportSettings settings;
  settings.caFile = decoded->caFile;
  settings.connectTimeout = decoded->connectTimeout;
  settings.feedTimeout = decoded->feedTimeout;
  HttpClient http(settings);
  detail::HttpFeedSource source(http);
  answer.outcome = source.download(decoded->feed, {});
  if (answer.outcome && !answer.outcome->notModified) {
    auto accepted = detail::readSignedFeed(answer.outcome->feed, answer.outcome->signature,
                                           decoded->feed.trustedKeys, decoded->feed.limits);
    if (!accepted) answer.outcome = accepted.error();
  }
  return detail::encodeCheckAnswer(answer);
}

}  // namespace updater::check_helper
