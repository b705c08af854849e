/*
 * Turns check requests and answers into length-prefixed fields and reads them back. The encoders
 * chain fields onto a MessageWriter; the decoders take them from a MessageReader in the same
 * order, so a field added, renamed or moved on one side must change on the other too. Decoders
 * read on without testing each field, because a failed reader gives empty values, and call
 * finish() before they return anything. The size caps bind on reading; of the encoders' fields,
 * just validators and failure detail are fitted to them beforehand.
 */
#include "check_helper/protocol.h"

#include <cstdint>
#include <optional>

#include "check/check_failure_from.h"
#include "check/printable_text.h"
#include "system/parse_number.h"

namespace updater::detail {
namespace {

// Compared whole, newline included, so a peer with a different number here is refused before any
// field is read.
constexpr std::string_view kFirstLine = "counter-updater-check 2\n";
// Caps of the fields whose size nothing else bounds.
constexpr std::size_t kMaxAddressBytes = 8192;
constexpr std::size_t kMaxValidatorBytes = 8192;
constexpr std::size_t kMaxPathBytes = 4096;
// Any 19-digit number fits in 64 bits: 9999999999999999999 is below 18446744073709551615. A
// 20-digit value is refused by its length, even one that would fit.
constexpr std::size_t kMaxNumberDigits = 19;
constexpr std::size_t kMaxTrustedKeys = 64;
// An answer is read up to the feed limit plus 64 KiB (maxCheckAnswerBytes), so the caps of an
// answer's other fields must together stay below that. A failure needs at most 16384 + 1024 bytes
// for detail and sandbox, plus its short fields.
constexpr std::size_t kMaxDetailBytes = 16384;
constexpr std::size_t kMaxSandboxBytes = 1024;
// Nine digits give at most 999999999, which fits a 32-bit size_t, so the length + 1 in field()
// cannot wrap around.
constexpr std::size_t kMaxLengthDigits = 9;

class MessageWriter {
 public:
  MessageWriter() : _message(kFirstLine) {}

  // For example, field("etag", "abc") appends "etag 3:abc" and a newline. The bytes go in
  // unescaped, so they may themselves hold colons, newlines or zeros.
  MessageWriter& field(std::string_view name, std::string_view bytes) {
    _message.append(name).append(" ").append(std::to_string(bytes.size())).append(":");
    _message.append(bytes).append("\n");
    return *this;
  }
  MessageWriter& number(std::string_view name, std::uint64_t value) {
    return field(name, std::to_string(value));
  }
  // Moves the message out, so the writer must not be used afterwards.
  std::string end() {
    field("end", "");
    return std::move(_message);
  }

 private:
  std::string _message;
};

// Reads the fields in order; the first error sticks and every later read gives nothing.
class MessageReader {
 public:
  explicit MessageReader(std::string_view message) : _rest(message) {
    if (!_rest.starts_with(kFirstLine)) {
      // The first 23 characters are the line without its newline, which would break up the error
      // text.
      _error = "it does not start with \"" + std::string(kFirstLine.substr(0, 23)) + "\"";
    } else {
      _rest.remove_prefix(kFirstLine.size());
    }
  }

  // The returned view points into the message given to the constructor, which must outlive it. An
  // empty result can mean an empty field or an error; failed() or finish() tells them apart.
  std::string_view field(std::string_view name, std::size_t maxBytes) {
    if (_error) return {};
    // The second substr gives an empty view when the message stops right after the name, where
    // indexing would read past the end.
    if (!_rest.starts_with(name) || _rest.substr(name.size()).substr(0, 1) != " ") {
      return fail("the field \"" + std::string(name) + "\" is missing");
    }
    _rest.remove_prefix(name.size() + 1);
    const std::size_t colon = _rest.find(':');
    const std::string_view digits = _rest.substr(0, colon);
    // Without a colon, digits is the whole rest of the message, so that case is ruled out before
    // parsing.
    const auto parsed = colon == std::string_view::npos || digits.size() > kMaxLengthDigits
                            ? std::nullopt
                            : parseNumber<std::size_t>(digits);
    if (!parsed) return fail("the length of \"" + std::string(name) + "\" is not a number");
    const std::size_t length = *parsed;
    if (length > maxBytes) {
      return fail("\"" + std::string(name) + "\" holds " + std::to_string(length) +
                  " bytes, more than " + std::to_string(maxBytes));
    }
    _rest.remove_prefix(colon + 1);
    // The extra byte is the closing newline: "etag 3:abc" with nothing after it is refused here,
    // and this check also keeps _rest[length] in range.
    if (_rest.size() < length + 1) return fail("it ends inside \"" + std::string(name) + "\"");
    const std::string_view bytes = _rest.substr(0, length);
    if (_rest[length] != '\n') {
      return fail("\"" + std::string(name) + "\" is longer than its length says");
    }
    _rest.remove_prefix(length + 1);
    return bytes;
  }

  std::string text(std::string_view name, std::size_t maxBytes) {
    return std::string(field(name, maxBytes));
  }

  // Gives 0 on any error, so a 0 means something only once finish() has reported none.
  std::uint64_t number(std::string_view name) {
    const std::string_view digits = field(name, kMaxNumberDigits);
    const auto value = parseNumber<std::uint64_t>(digits);
    if (!_error && !value) fail("\"" + std::string(name) + "\" is not a number");
    return value.value_or(0);
  }

  // The error that ended the reading, or that the message goes on past its end.
  std::optional<std::string> finish() {
    // The closing field must be empty, hence the cap of 0.
    field("end", 0);
    if (!_error && !_rest.empty()) fail("bytes follow its end");
    return _error;
  }

  bool failed() const { return _error.has_value(); }
  // Returns an empty view so that field() can report and return in one statement.
  std::string_view fail(std::string error) {
    if (!_error) _error = std::move(error);
    return {};
  }

 private:
  std::string_view _rest;
  std::optional<std::string> _error;
};

// Validators spare a transfer but are optional: one over its cap is left out rather than sent, so
// that a server's long ETag costs a full transfer instead of failing every check.
std::string_view capped(const std::string& validator) {
  return validator.size() <= kMaxValidatorBytes ? std::string_view(validator) : "";
}

std::optional<CheckFailureKind> failureKindNamed(std::string_view name) {
  // Relies on cancelled having the highest value: a kind numbered after it would be encoded by
  // name but not recognised here.
  for (int kind = 0; kind <= static_cast<int>(CheckFailureKind::cancelled); ++kind) {
    const auto candidate = static_cast<CheckFailureKind>(kind);
    if (toString(candidate) == name) return candidate;
  }
  return std::nullopt;
}

}  // namespace

std::string encodeCheckRequest(const CheckHelperRequest& request) {
  std::string keys;
  // Keys are joined without separators; their fixed size is enough to split them again.
  for (const PublicKey& key : request.feed.trustedKeys) keys.append(key.begin(), key.end());
  return MessageWriter()
      .field("url", request.feed.url)
      .field("etag", capped(request.feed.validators.etag))
      .field("last-modified", capped(request.feed.validators.lastModified))
      .field("keys", keys)
      .number("max-feed-bytes", request.feed.limits.maxBytes)
      .field("ca-file", request.caFile)
      .number("connect-timeout-ms", static_cast<std::uint64_t>(request.connectTimeout.count()))
      .number("feed-timeout-ms", static_cast<std::uint64_t>(request.feedTimeout.count()))
      .end();
}

Expected<CheckHelperRequest, std::string> decodeCheckRequest(std::string_view message) {
  MessageReader reader(message);
  CheckHelperRequest request;
  request.feed.url = reader.text("url", kMaxAddressBytes);
  request.feed.validators.etag = reader.text("etag", kMaxValidatorBytes);
  request.feed.validators.lastModified = reader.text("last-modified", kMaxValidatorBytes);
  const std::string_view keys = reader.field("keys", kMaxTrustedKeys * sizeof(PublicKey));
  // After an earlier error keys is empty too, but fail() keeps the first error, so the real cause
  // is still the one reported.
  if (keys.empty() || keys.size() % sizeof(PublicKey) != 0) {
    reader.fail("\"keys\" is not a list of public keys");
  }
  for (std::size_t at = 0; at + sizeof(PublicKey) <= keys.size(); at += sizeof(PublicKey)) {
    PublicKey& key = request.feed.trustedKeys.emplace_back();
    std::copy_n(keys.begin() + static_cast<std::ptrdiff_t>(at), key.size(), key.begin());
  }
  request.feed.limits.maxBytes = reader.number("max-feed-bytes");
  request.caFile = reader.text("ca-file", kMaxPathBytes);
  request.connectTimeout = std::chrono::milliseconds(reader.number("connect-timeout-ms"));
  request.feedTimeout = std::chrono::milliseconds(reader.number("feed-timeout-ms"));
  if (auto error = reader.finish()) return "the request cannot be read: " + *error;
  return request;
}

std::string encodeCheckAnswer(const CheckAnswer& answer) {
  MessageWriter writer;
  // The outcome is not looked at here; the decoder builds the failure itself from the sandbox
  // text.
  if (answer.sandboxRefused) {
    writer.field("result", "sandbox-refused").field("sandbox", answer.sandbox);
    return writer.end();
  }
  const Expected<FeedDownload, CheckFailure>& outcome = answer.outcome;
  if (!outcome) {
    writer.field("result", "failed")
        .field("sandbox", answer.sandbox)
        .field("kind", toString(outcome.error().kind))
        .field("detail", outcome.error().detail.substr(0, kMaxDetailBytes));
    return writer.end();
  }
  writer.field("result", outcome->notModified ? "not-modified" : "fetched")
      .field("sandbox", answer.sandbox)
      .field("etag", capped(outcome->validators.etag))
      .field("last-modified", capped(outcome->validators.lastModified));
  if (!outcome->notModified) {
    writer.field("feed", outcome->feed).field("signature", outcome->signature);
  }
  return writer.end();
}

Expected<CheckAnswer, std::string> decodeCheckAnswer(std::string_view message,
                                                     std::size_t maxFeedBytes) {
  MessageReader reader(message);
  // The longest result, "sandbox-refused", has 15 characters.
  const std::string_view result = reader.field("result", 16);
  CheckAnswer answer{.sandbox = printableText(reader.field("sandbox", kMaxSandboxBytes))};
  if (result == "sandbox-refused") {
    if (auto error = reader.finish()) return *error;
    answer.sandboxRefused = true;
    // A refused sandbox is still a well-formed answer, so it is returned as a value holding a
    // failed outcome, not as a decoding error.
    answer.outcome =
        CheckFailure{CheckFailureKind::transferFailed, std::string(kSandboxRefusedSentence),
                     "the update check helper could not restrict itself: " + answer.sandbox};
    return answer;
  }
  if (result == "failed") {
    const std::string_view kindName = reader.field("kind", 64);
    const auto kind = failureKindNamed(kindName);
    // Only the program ends a check on request: a helper's "cancelled" would hide a failure.
    if (!reader.failed() && (!kind || *kind == CheckFailureKind::cancelled)) {
      reader.fail("\"" + printableText(kindName) + "\" is not a kind of failure");
    }
    const std::string_view detail = reader.field("detail", kMaxDetailBytes);
    // Must come before *kind is read: kind is empty whenever the name was unknown or the reading
    // failed, and both leave an error that returns here.
    if (auto error = reader.finish()) return *error;
    // The sentence is the program's, chosen by the kind; the helper's words are detail only.
    answer.outcome = CheckFailure{*kind, std::string(sentenceFor(*kind)),
                                  printableText(detail, kMaxDetailBytes)};
    return answer;
  }
  // After a reading error result may be empty; the code then falls through to finish(), which
  // returns that error.
  if (result != "not-modified" && result != "fetched" && !reader.failed()) {
    reader.fail("\"" + printableText(result) + "\" is not a result");
  }
  FeedDownload download;
  download.notModified = result == "not-modified";
  download.validators.etag = reader.text("etag", kMaxValidatorBytes);
  download.validators.lastModified = reader.text("last-modified", kMaxValidatorBytes);
  // A "not-modified" answer carries neither field, so feed and signature stay empty.
  if (!download.notModified) {
    download.feed = reader.text("feed", maxFeedBytes);
    download.signature = reader.text("signature", kMaxSignatureFileBytes);
  }
  if (auto error = reader.finish()) return *error;
  answer.outcome = std::move(download);
  return answer;
}

}  // namespace updater::detail
