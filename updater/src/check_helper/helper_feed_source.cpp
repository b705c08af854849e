#include "check_helper/helper_feed_source.h"

#include "check_helper/protocol.h"
#include "system/child_process.h"
#include "system/pipe.h"

namespace updater::detail {
namespace {

using namespace std::chrono_literals;

CheckFailure helperFailure(const std::string& why) {
  return {CheckFailureKind::transferFailed, "The update could not be fetched.",
          "the update check helper failed: " + why};
}

// Ends the helper when the check is done with it, however it ended.
class RunningHelper {
 public:
  explicit RunningHelper(ChildProcess process) : _process(std::move(process)) {}
  RunningHelper(const RunningHelper&) = delete;
  RunningHelper& operator=(const RunningHelper&) = delete;
  ~RunningHelper() {
    if (!_ended) _process.kill();
  }

  // Its exit status, once it has closed its output; it is given a moment to exit.
  std::optional<int> exitStatus() {
    auto status = _process.waitFor(2s);
    _ended = status.has_value();
    return status;
  }

 private:
  ChildProcess _process;
  bool _ended = false;
};

}  // namespace

Expected<FeedDownload, CheckFailure> HelperFeedSource::download(const FeedDownloadRequest& request,
                                                                std::stop_token stop) {
  // The helper makes two requests, each bounded by the feed timeout.
  const auto deadline = std::chrono::steady_clock::now() + 2 * _settings.feedTimeout + kMargin;
  auto input = makePipe();
  if (!input) return helperFailure(input.error());
  auto output = makePipe();
  if (!output) return helperFailure(output.error());
  ChildOptions options;
  options.standardInput = input->read.handle();
  options.standardOutput = output->write.handle();
  auto started = ChildProcess::start(_helper, {"--check"}, options);
  if (!started) return helperFailure(started.error());
  RunningHelper helper(std::move(started).value());
  // Only the helper holds these ends now: its end of output closes when it exits.
  input->read.close();
  output->write.close();

  const CheckHelperRequest message{request, _settings.caFile.string(), _settings.connectTimeout,
                                   _settings.feedTimeout};
  auto pipeFailure = [](const PipeError& error) -> CheckFailure {
    switch (error.kind) {
      case PipeError::Kind::stopped:
        return {CheckFailureKind::cancelled, "The update was cancelled.", "stopped on request"};
      case PipeError::Kind::timedOut:
        return helperFailure("it did not answer in time");
      case PipeError::Kind::tooLarge:
        return helperFailure("its answer is " + error.message);
      case PipeError::Kind::failed:
        break;
    }
    return helperFailure(error.message);
  };
  // A helper that stops reading (it refused the request, or it ended) breaks the pipe: what it
  // answered, or how it ended, says why, so that is what is read and reported.
  if (auto failed = writeAll(input->write, encodeCheckRequest(message), deadline, stop);
      failed && failed->kind != PipeError::Kind::failed) {
    return pipeFailure(*failed);
  }
  input->write.close();
  auto answer =
      readUntilClosed(output->read, maxCheckAnswerBytes(request.limits.maxBytes), deadline, stop);
  if (!answer) return pipeFailure(answer.error());
  const std::optional<int> status = helper.exitStatus();
  auto decoded = decodeCheckAnswer(*answer, request.limits.maxBytes);
  if (!decoded) {
    std::string why = "its answer cannot be read: " + decoded.error();
    if (status && *status != 0) why += " (it ended with status " + std::to_string(*status) + ")";
    return helperFailure(why);
  }
  if (status != 0) {
    return helperFailure(status ? "it ended with status " + std::to_string(*status)
                                : "it did not end after its answer");
  }
  return std::move(decoded).value();
}

}  // namespace updater::detail
