#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "updater/user_driver.h"

namespace updater::testing {

// A driver that records every event as a line of text and answers offers with a set choice.
class RecordingUserDriver final : public UserDriver {
 public:
  explicit RecordingUserDriver(UpdateChoice answer = UpdateChoice::later) : _answer(answer) {}

  void setAnswer(UpdateChoice answer) { _answer = answer; }
  // Cancels the download once its progress reaches `bytes`, as a user pressing Cancel would.
  void cancelDownloadAt(std::uint64_t bytes) { _cancelAt = bytes; }

  void checkingStarted(CheckMode mode) override;
  void upToDate(CheckMode mode) override;
  foundation::Task<UpdateChoice> updateFound(const UpdateOffer& offer, CheckMode mode) override;
  void downloadStarted(const UpdateOffer& offer, std::function<void()> cancel) override;
  void downloadProgress(std::uint64_t received, std::uint64_t total) override;
  void readyToInstall(const UpdateOffer& offer, const std::filesystem::path& file) override;
  void checkFailed(CheckMode mode, const CheckFailure& failure) override;
  void installFailed(const CheckFailure& failure, std::function<void()> tryAgain) override;
  // What the user's Try again after a failed install does.
  void tryAgain() { _tryAgain(); }

  // "checking interactive", "up to date", "offered 1.2.0", "downloading 1.2.0", "ready 1.2.0",
  // "cancelled", "failed <kind>", ...
  const std::vector<std::string>& events() const { return _events; }
  const std::vector<UpdateOffer>& offers() const { return _offers; }
  const std::optional<CheckFailure>& lastFailure() const { return _lastFailure; }
  const std::optional<std::filesystem::path>& readyFile() const { return _readyFile; }
  const std::vector<std::uint64_t>& progress() const { return _progress; }

 private:
  UpdateChoice _answer;
  std::optional<std::uint64_t> _cancelAt;
  std::function<void()> _cancelDownload;
  std::function<void()> _tryAgain;
  std::vector<std::string> _events;
  std::vector<UpdateOffer> _offers;
  std::optional<CheckFailure> _lastFailure;
  std::optional<std::filesystem::path> _readyFile;
  std::vector<std::uint64_t> _progress;
};

std::string toString(CheckMode mode);

}  // namespace updater::testing
