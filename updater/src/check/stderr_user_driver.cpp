/*
 * Reports the course of an update on standard error and leaves every decision for later:
 * updateFound prints the offer and answers without asking. The start of a check and an up-to-date
 * result are printed for interactive checks only, while offers, downloads and failures are printed
 * in either mode. Failures of a check and of an install share one path through checkFailed, which
 * filters their text.
 */
#include "updater/stderr_user_driver.h"

#include <cstdio>

#include "check/printable_text.h"

namespace updater {

void StderrUserDriver::checkingStarted(CheckMode mode) {
  if (mode == CheckMode::interactive) {
    std::fprintf(stderr, "updater: checking for updates of %s\n", _applicationName.c_str());
  }
}

void StderrUserDriver::upToDate(CheckMode mode) {
  if (mode == CheckMode::interactive) {
    std::fprintf(stderr, "updater: %s is up to date\n", _applicationName.c_str());
  }
}

// There is no co_await here, so the answer waits for nobody; co_return alone makes this a
// coroutine.
foundation::Task<UpdateChoice> StderrUserDriver::updateFound(const UpdateOffer& offer, CheckMode) {
  std::fprintf(stderr, "updater: %s %s is available%s\n", _applicationName.c_str(),
               offer.release.displayVersion.c_str(),
               offer.release.critical ? " (critical update)" : "");
  if (offer.managedByPackageManager) {
    std::fprintf(stderr, "updater: update %s with your system's package manager\n",
                 _applicationName.c_str());
  }
  co_return UpdateChoice::later;
}

// The callback is neither kept nor called.
void StderrUserDriver::downloadStarted(const UpdateOffer& offer, std::function<void()>) {
  std::fprintf(stderr, "updater: downloading %s %s\n", _applicationName.c_str(),
               offer.release.displayVersion.c_str());
}

void StderrUserDriver::downloadProgress(std::uint64_t received, std::uint64_t total) {
  // The casts match %llu, because std::uint64_t is unsigned long on some platforms.
  std::fprintf(stderr, "updater: downloaded %llu of %llu bytes\n",
               static_cast<unsigned long long>(received), static_cast<unsigned long long>(total));
}

void StderrUserDriver::readyToInstall(const UpdateOffer& offer, const std::filesystem::path& file) {
  std::fprintf(stderr, "updater: %s %s is verified and ready to install: %s\n",
               _applicationName.c_str(), offer.release.displayVersion.c_str(),
               file.string().c_str());
}

void StderrUserDriver::checkFailed(CheckMode, const CheckFailure& failure) {
  // Nothing reaches the terminal that it would read as a command.
  std::fprintf(stderr, "updater: %s (%s)\n", detail::printableText(failure.message).c_str(),
               detail::printableText(failure.detail).c_str());
}

void StderrUserDriver::installFailed(const CheckFailure& failure, std::function<void()>) {
  // The mode passed has no effect, since checkFailed ignores it.
  checkFailed(CheckMode::interactive, failure);
}

}  // namespace updater
