#pragma once

// What the program and its check helper say to each other: one request down the helper's
// standard input, one answer up its standard output. Each message is a first line
// "counter-updater-check 1", then fields "<name> <length>:<bytes>\n" in a fixed order, every name
// expected at its place, the last one "end", and nothing after it. No escaping to get wrong; every
// length is checked against its field's cap before its bytes are taken. A message that breaks any
// of this is refused whole: the program never acts on part of an answer.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "feed/feed_source.h"
#include "updater/check_failure.h"
#include "updater/expected.h"
#include "updater/signature.h"

namespace updater::detail {

struct CheckHelperRequest {
  FeedDownloadRequest feed;
  // Certificate authorities to trust instead of the system's; empty for the system's.
  std::string caFile;
  std::chrono::milliseconds connectTimeout{0};
  std::chrono::milliseconds feedTimeout{0};
};

// Most a helper's answer may hold for a feed of at most `maxFeedBytes`.
constexpr std::size_t maxCheckAnswerBytes(std::size_t maxFeedBytes) {
  return maxFeedBytes + std::size_t{64} * 1024;
}

[[nodiscard]] std::string encodeCheckRequest(const CheckHelperRequest& request);
// Why the request cannot be read, if it cannot.
[[nodiscard]] Expected<CheckHelperRequest, std::string> decodeCheckRequest(
    std::string_view message);

[[nodiscard]] std::string encodeCheckAnswer(const Expected<FeedDownload, CheckFailure>& answer);
// The answer as the helper gave it, or why it is not one (a message for "the update check helper
// failed: ..."). A feed over `maxFeedBytes` is refused.
[[nodiscard]] Expected<Expected<FeedDownload, CheckFailure>, std::string> decodeCheckAnswer(
    std::string_view message, std::size_t maxFeedBytes);

}  // namespace updater::detail
