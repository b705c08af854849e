/*
 * Each request throws the stored reason; the co_return after the throw makes the function a
 * coroutine, so the error surfaces through the returned task.
 */
#include "check/refusing_updater.h"

#include "updater/request_refused.h"

namespace updater::detail {

foundation::Task<void> RefusingUpdater::setFeedUrl(std::string) {
  throw RequestRefused("updates are off: " + _reason);
  co_return;
}

foundation::Task<void> RefusingUpdater::checkForUpdates(bool) {
  throw RequestRefused("updates are off: " + _reason);
  co_return;
}

foundation::Task<void> RefusingUpdater::setScheduledCheckInterval(int) {
  throw RequestRefused("updates are off: " + _reason);
  co_return;
}

}  // namespace updater::detail
