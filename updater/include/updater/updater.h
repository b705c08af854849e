#pragma once

#include <memory>
#include <string>

#include "foundation/task.h"

namespace updater {

// The application updater as an application sees it: one shared instance taking three requests.
// Each request completes once the updater has taken it (not when a check it starts is done), or
// fails with an error that says why the request was refused. Call on the UI thread only.
class Updater {
 public:
  virtual ~Updater() = default;

  // The instance for this process, made on first use. Needs the toolkit's binding (the main event
  // loop) to be up.
  static Updater& shared();
  // Replaces the shared instance, for embedders and tests; returns the previous one.
  static std::unique_ptr<Updater> replaceShared(std::unique_ptr<Updater> updater);

  virtual foundation::Task<void> setFeedUrl(std::string url) = 0;
  virtual foundation::Task<void> checkForUpdates(bool inBackground) = 0;
  virtual foundation::Task<void> setScheduledCheckInterval(int seconds) = 0;
};

}  // namespace updater
