#pragma once

// A user driver (user_driver.h) that writes one line on stderr per event, for programs without
// windows. Start with `std::make_shared<StderrUserDriver>("My Program")`.

#include "updater/user_driver.h"

namespace updater {

// The driver used until the updater's windows exist: one line on stderr per event. It cannot ask
// the user, so it answers "later" and downloads nothing without consent.
class StderrUserDriver final : public UserDriver {
 public:
  explicit StderrUserDriver(std::string applicationName)
      : _applicationName(std::move(applicationName)) {}

  void checkingStarted(CheckMode mode) override;
  void upToDate(CheckMode mode) override;
  foundation::Task<UpdateChoice> updateFound(const UpdateOffer& offer, CheckMode mode) override;
  void downloadStarted(const UpdateOffer& offer, std::function<void()> cancel) override;
  void downloadProgress(std::uint64_t received, std::uint64_t total) override;
  void readyToInstall(const UpdateOffer& offer, const std::filesystem::path& file) override;
  void checkFailed(CheckMode mode, const CheckFailure& failure) override;
  void installFailed(const CheckFailure& failure, std::function<void()> tryAgain) override;

 private:
  std::string _applicationName;
};

}  // namespace updater
