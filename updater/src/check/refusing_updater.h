#pragma once

#include <string>

#include "updater/updater.h"

namespace updater::detail {

// The shared instance when updating cannot work at all (no folder of the user's own to keep its
// files in): every request fails with the one reason, so the program tells it and runs on.
class RefusingUpdater final : public Updater {
 public:
  explicit RefusingUpdater(std::string reason) : _reason(std::move(reason)) {}

  foundation::Task<void> setFeedUrl(std::string url) override;
  foundation::Task<void> checkForUpdates(bool inBackground) override;
  foundation::Task<void> setScheduledCheckInterval(int seconds) override;

 private:
  std::string _reason;
};

}  // namespace updater::detail
