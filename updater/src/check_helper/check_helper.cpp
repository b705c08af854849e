#include "check_helper/check_helper.h"

#include "check_helper/protocol.h"
#include "check_helper/sandbox.h"
#include "feed/feed_source.h"
#include "updater/http_client.h"

namespace updater::check_helper {

std::string answerCheckRequest(std::string_view request) {
  auto decoded = detail::decodeCheckRequest(request);
  if (!decoded) {
    return detail::encodeCheckAnswer(CheckFailure{
        CheckFailureKind::transferFailed, "The update could not be fetched.", decoded.error()});
  }
  // Nothing the server sends is read before the process has given up what it does not need.
  dropWhatTheCheckDoesNotNeed();
  TransportSettings settings;
  settings.caFile = decoded->caFile;
  settings.connectTimeout = decoded->connectTimeout;
  settings.feedTimeout = decoded->feedTimeout;
  HttpClient http(settings);
  detail::HttpFeedSource source(http);
  auto downloaded = source.download(decoded->feed, {});
  if (downloaded && !downloaded->notModified) {
    auto accepted = detail::readSignedFeed(downloaded->feed, downloaded->signature,
                                           decoded->feed.trustedKeys, decoded->feed.limits);
    if (!accepted) return detail::encodeCheckAnswer(accepted.error());
  }
  return detail::encodeCheckAnswer(downloaded);
}

}  // namespace updater::check_helper
