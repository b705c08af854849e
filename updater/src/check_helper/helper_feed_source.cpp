#include "check_helper/helper_feed_source.h"

#include "check/check_failure_from.h"
#include "check/printable_text.h"
#include "check_helper/protocol.h"
#include "system/child_process.h"
#include "system/pipe.h"

namespace updater::detail {

const std::vector<std::string> kHelperEnvironment{
    "http_proxy",
    "HTTPS_PROXY",
    "https_proxy",
    "ALL_PROXY",
    "all_proxy",
    "NO_PROXY",
    "no_proxy",
    "SSL_CERT_FILE",
    "SSL_CERT_DIR",
    "LANG",
    "LANGUAGE",
    "LC_*",
    "TZ",
    "HOME",
#ifdef _WIN32
    // Winsock needs SystemRoot; the loader searches PATH for the libraries the helper links.
    "SystemRoot",
    "SystemDrive",
    "windir",
    "TEMP",
    "TMP",
    "USERPROFILE",
    "LOCALAPPDATA",
    "APPDATA",
    "ProgramData",
    "PATH",
#endif
};

namespace {

using namespace std::chrono_literals;

// Most of the helper's standard error kept for the log and for a failure's detail.
constexpr std::size_t kMaxHelperErrorBytes = 2048;

CheckFailure helperFailure(const std::string& why) {
  return {CheckFailureKind::transferFailed,
          std::string(sentenceFor(CheckFailureKind::transferFailed)),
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
  auto errors = makePipe();
  if (!errors) return helperFailure(errors.error());
  ChildOptions options;
  options.inheritOnlyEnvironment = kHelperEnvironment;
  options.standardInput = input->read.handle();
  options.standardOutput = output->write.handle();
  options.standardError = errors->write.handle();
  options.detached = true;
  auto started = ChildProcess::start(_helper, {"--check"}, options);
  if (!started) return helperFailure(started.error());
  RunningHelper helper(std::move(started).value());
  // Only the helper holds these ends now: its ends of output and errors close when it exits.
  input->read.close();
  output->write.close();
  errors->write.close();

  const CheckHelperRequest message{request, _settings.caFile.string(), _settings.connectTimeout,
                                   _settings.feedTimeout};
  SidePipe said{errors->read, kMaxHelperErrorBytes, {}};
  // What the helper wrote to its standard error, as words safe to show.
  auto withWhatItSaid = [&](std::string why) {
    if (!said.text.empty()) why += "; it wrote: " + printableText(said.text);
    return helperFailure(why);
  };
  auto pipeFailure = [&](const PipeError& error) -> CheckFailure {
    switch (error.kind) {
      case PipeError::Kind::stopped:
        return {CheckFailureKind::cancelled, std::string(sentenceFor(CheckFailureKind::cancelled)),
                "stopped on request"};
      case PipeError::Kind::timedOut:
        return withWhatItSaid("it did not answer in time");
      case PipeError::Kind::tooLarge:
        return withWhatItSaid("its answer is " + error.message);
      case PipeError::Kind::failed:
        break;
    }
    return withWhatItSaid(error.message);
  };
  // A helper that stops reading (it refused the request, or it ended) breaks the pipe: what it
  // answered, or how it ended, says why, so that is what is read and reported.
  if (auto failed = writeAll(input->write, encodeCheckRequest(message), deadline, stop);
      failed && failed->kind != PipeError::Kind::failed) {
    return pipeFailure(*failed);
  }
  input->write.close();
  auto answer = readUntilClosed(output->read, maxCheckAnswerBytes(request.limits.maxBytes),
                                deadline, stop, &said);
  if (!answer) return pipeFailure(answer.error());
  const std::optional<int> status = helper.exitStatus();
  auto decoded = decodeCheckAnswer(*answer, request.limits.maxBytes);
  if (!decoded) {
    std::string why = "its answer cannot be read: " + decoded.error();
    if (status && *status != 0) why += " (it ended with status " + std::to_string(*status) + ")";
    return withWhatItSaid(why);
  }
  if (status != 0) {
    return withWhatItSaid(status ? "it ended with status " + std::to_string(*status)
                                 : "it did not end after its answer");
  }
  if (!said.text.empty()) _log("the update check helper wrote: " + printableText(said.text));
  if (!decoded->sandboxRefused) logSandbox(decoded->sandbox);
  return std::move(decoded->outcome);
}

void HelperFeedSource::logSandbox(const std::string& description) {
  // The same words every check: said once, and again only when they change.
  if (description == _loggedSandbox) return;
  _loggedSandbox = description;
  _log("the update check helper's sandbox: " + description);
}

}  // namespace updater::detail
