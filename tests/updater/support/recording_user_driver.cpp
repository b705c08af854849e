/*
 * Turns the calls of a check into lines of text in one list, in the order they arrive, so a test
 * can compare a whole run with a list of strings. Offers, byte counts, the last failure and the
 * ready file are kept beside the text. The callbacks it is handed are stored and called later, by
 * the progress method or by the test.
 */
#include "recording_user_driver.h"

namespace updater::testing {

std::string toString(CheckMode mode) {
  return mode == CheckMode::interactive ? "interactive" : "background";
}

void RecordingUserDriver::checkingStarted(CheckMode mode) {
  _events.push_back("checking " + toString(mode));
}

void RecordingUserDriver::upToDate(CheckMode) {
  _events.emplace_back("up to date");
}

foundation::Task<UpdateChoice> RecordingUserDriver::updateFound(const UpdateOffer& offer,
                                                                CheckMode) {
  _events.push_back("offered " + offer.release.version.text());
  _offers.push_back(offer);
  co_return _answer;
}

void RecordingUserDriver::downloadStarted(const UpdateOffer& offer, std::function<void()> cancel) {
  _events.push_back("downloading " + offer.release.version.text());
  _cancelDownload = std::move(cancel);
}

void RecordingUserDriver::downloadProgress(std::uint64_t received, std::uint64_t) {
  _progress.push_back(received);
  // With a limit of 1000, progress of 400 is only recorded, while 1200 cancels.
  if (_cancelAt && received >= *_cancelAt && _cancelDownload) {
    _events.emplace_back("cancelled");
    // The member is emptied before the call, so further progress cannot cancel the same download
    // twice.
    std::exchange(_cancelDownload, nullptr)();
  }
}

void RecordingUserDriver::readyToInstall(const UpdateOffer& offer,
                                         const std::filesystem::path& file) {
  _events.push_back("ready " + offer.release.version.text());
  _readyFile = file;
}

void RecordingUserDriver::checkFailed(CheckMode, const CheckFailure& failure) {
  _events.push_back("failed " + std::string(updater::toString(failure.kind)));
  _lastFailure = failure;
}

void RecordingUserDriver::installFailed(const CheckFailure& failure,
                                        std::function<void()> tryAgain) {
  _events.emplace_back("install failed");
  _lastFailure = failure;
  _tryAgain = std::move(tryAgain);
}

}  // namespace updater::testing
