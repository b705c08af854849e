#pragma once

// What the updater tells the user and asks them, apart from how it is shown. Start by deriving
// from `UserDriver` to show the updater's steps your own way, or use the toolkit's windows
// (ui/toolkit_user_driver.h) or stderr (stderr_user_driver.h).

#include <cstdint>
#include <filesystem>
#include <functional>

#include "foundation/task.h"
#include "updater/check_failure.h"
#include "updater/release_selection.h"

namespace updater {

// A check asked for by the user shows its progress and outcome; a background check is meant to
// come forward only once it has found an update. The driver gets both and decides.
enum class CheckMode { interactive, background };

enum class UpdateChoice { install, skip, later };

// What the updater tells the user and asks them, apart from how it is shown: the windows of the
// toolkit, a line on stderr, or a test's record. Called on the loop's thread.
class UserDriver {
 public:
  virtual ~UserDriver() = default;

  virtual void checkingStarted(CheckMode mode) = 0;
  virtual void upToDate(CheckMode mode) = 0;
  // Completes with the user's answer; the check waits for it and no other check starts meanwhile.
  virtual foundation::Task<UpdateChoice> updateFound(const UpdateOffer& offer, CheckMode mode) = 0;
  // The accepted update is being downloaded. Calling `cancel` stops the download within about a
  // second and ends the check without a word; what has arrived is kept, so that accepting the
  // update again resumes it.
  virtual void downloadStarted(const UpdateOffer& offer, std::function<void()> cancel) = 0;
  virtual void downloadProgress(std::uint64_t received, std::uint64_t total) = 0;
  // `file` has the declared length and a valid signature from a trusted key.
  virtual void readyToInstall(const UpdateOffer& offer, const std::filesystem::path& file) = 0;
  virtual void checkFailed(CheckMode mode, const CheckFailure& failure) = 0;
  // The install helper refused the update that was to be installed when the program last ended
  // (told at the next start). Calling `tryAgain` is the user's own check: it may offer that
  // release again.
  virtual void installFailed(const CheckFailure& failure, std::function<void()> tryAgain) = 0;
};

}  // namespace updater
