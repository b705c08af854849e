#pragma once

// The application updater as an application sees it: three requests (feed address, check now,
// scheduled-check interval). Start with `updater::ui::sharedUpdater()` (ui/shared_updater.h),
// which returns the process's instance.

#include <string>

#include "foundation/task.h"

namespace updater {

// The application updater as an application sees it: three requests. The process's shared
// instance, with windows, comes from updater/ui/shared_updater.h. Each request completes once the
// updater has taken it (not when a check it starts is done), or fails with an error that says why
// the request was refused. Call on the UI thread only.
class Updater {
 public:
  virtual ~Updater() = default;

  virtual foundation::Task<void> setFeedUrl(std::string url) = 0;
  virtual foundation::Task<void> checkForUpdates(bool inBackground) = 0;
  virtual foundation::Task<void> setScheduledCheckInterval(int seconds) = 0;
};

}  // namespace updater
