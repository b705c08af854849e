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

// What the helper answers: what its sandbox holds, and the check's outcome.
struct CheckAnswer {
  // What the helper gave up before it talked to the server, in words for the program's log
  // (check_helper/sandbox.h); or, when `sandboxRefused`, the step the system refused.
  std::string sandbox;
  // The system offered a restriction and then refused it: the helper did not go on.
  bool sandboxRefused = false;
  Expected<FeedDownload, CheckFailure> outcome =
      CheckFailure{CheckFailureKind::transferFailed, {}, {}};
};

// The sentence of a check whose helper could not restrict itself.
constexpr std::string_view kSandboxRefusedSentence =
    "The update check could not be run safely on this computer.";

// Validators over their cap are left out; a failure's sentence is not sent (the kind decides it).
[[nodiscard]] std::string encodeCheckAnswer(const CheckAnswer& answer);
// The answer as the helper gave it, or why it is not one (a message for "the update check helper
// failed: ..."). A feed over `maxFeedBytes` is refused. A failure gets the program's sentence for
// its kind; its detail and the sandbox's words are cut to printable text.
[[nodiscard]] Expected<CheckAnswer, std::string> decodeCheckAnswer(std::string_view message,
                                                                   std::size_t maxFeedBytes);

}  // namespace updater::detail
