#pragma once

// The updater itself, made from an environment of its parts, so that tests can give their own.
// Programs start with `updater::ui::sharedUpdater()` (ui/shared_updater.h), which makes one.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include "foundation/event_loop.h"
#include "foundation/task_scope.h"
#include "foundation/worker_thread.h"
#include "updater/check_scheduler.h"
#include "updater/feed_parser.h"
#include "updater/http_client.h"
#include "updater/manifest.h"
#include "updater/platform.h"
#include "updater/state_store.h"
#include "updater/updater.h"
#include "updater/user_driver.h"

namespace updater {

namespace detail {
class FeedFetcher;
class FeedSource;
struct FeedRequest;
struct FetchedFeed;
class ReleaseDownloader;
}  // namespace detail

// Everything the updater works with, handed in so that tests can give their own.
using DeltaTrial = std::function<std::optional<std::string>(const std::filesystem::path& delta,
                                                            const UpdateOffer& offer)>;

struct UpdaterEnvironment {
  AppManifest manifest;
  foundation::EventLoop* loop = nullptr;
  std::shared_ptr<UserDriver> driver;
  std::filesystem::path stateFile;
  // The cached feed and the staged downloads live here.
  std::filesystem::path cacheFolder;
  TransportSettings transport;
  // The check helper program (updater_check_helper): when given, each check's requests, the
  // feed's signature check and its parse run in that process first, so this one never loads the
  // network stack for a check. Empty: the check runs in this process.
  std::filesystem::path checkHelper;
  FeedLimits feedLimits;
  Platform platform = currentPlatform();
  std::optional<Version> osVersion = currentOsVersion();
  JitterSource jitter = randomJitter();
  WarningSink warn;
  // Awaited before each check's first request. The shared instance waits there for the program's
  // first frame: bringing up the TLS stack on the worker competes with it. Empty: no wait.
  std::function<foundation::Task<void>()> beforeFirstRequest;
  // The running copy is the package manager's (install::managedByPackageManager): updates found
  // are offered for the user to get from it, and never downloaded.
  bool managedByPackageManager = false;
  // Tries a downloaded and verified delta (feed.h) against the installed tree as the install would
  // apply it, and says why it would not apply. When the feed lists a delta from the running
  // version, the check downloads it, and the whole release only when the delta fails to download,
  // verify or apply here. Empty: every update downloads the whole release.
  DeltaTrial tryDelta;
};

// The updater: takes the three requests, runs checks (never two at once) on the loop with the
// network and disk work on its own worker thread, and schedules background checks.
// Destroying it stops a transfer in progress and ends the check it belonged to where it waits,
// freeing it: the loop may go on running after it.
class StandardUpdater final : public Updater {
 public:
  // Throws std::invalid_argument for an environment that cannot work (no loop, no driver, no
  // trusted key, a running version that is not a version).
  explicit StandardUpdater(UpdaterEnvironment environment);
  ~StandardUpdater() override;

  foundation::Task<void> setFeedUrl(std::string url) override;
  foundation::Task<void> checkForUpdates(bool inBackground) override;
  foundation::Task<void> setScheduledCheckInterval(int seconds) override;

  // The install helper refused `release` after the last run for a fault of the release's own:
  // tells the user, and leaves the release out of every check until the feed's signed data for it
  // changes or the user asks to try again (the last kRememberedFailures such releases are kept).
  // Without a release (the helper did not say which, or the fault was this computer's) only the
  // user is told.
  void installFailed(std::optional<FailedRelease> release, const CheckFailure& failure);

  bool checkInProgress() const { return _checking; }
  const UpdaterState& state() const { return _state; }
  std::optional<foundation::SteadyTime> nextScheduledCheck() const {
    return _scheduler.nextCheck();
  }

 private:
  void startCheck(CheckMode mode);
  // The user's own check after a failed install: the failed release may be offered again.
  void tryFailedReleaseAgain(const std::optional<FailedRelease>& release);
  // After a state file that could not be read: the serials of the cached feeds still count.
  foundation::Task<void> recoverSerials();
  // A check's steps: fetch the feed, record that a check was made, pick a release, ask the user,
  // download what they chose.
  foundation::Task<void> runCheck();
  foundation::Task<Expected<detail::FetchedFeed, CheckFailure>> fetchFeed();
  foundation::Task<void> recordCheck(const Expected<detail::FetchedFeed, CheckFailure>& fetched);
  // Remembers a skipped version before it returns.
  foundation::Task<UpdateChoice> askUser(const UpdateOffer& offer);
  // Tells the driver of the verified file, or of why there is none.
  foundation::Task<void> download(const UpdateOffer& offer);
  foundation::Task<void> saveState();
  // Tells the user why the check ended, unless they ended it themselves.
  void reportFailure(const CheckFailure& failure);
  SelectionContext selectionContext() const;
  detail::FeedRequest feedRequest() const;

  UpdaterEnvironment _environment;
  foundation::EventLoop& _loop;
  Version _runningVersion;
  StateStore _store;
  UpdaterState _state;
  bool _serialsToRecover = false;
  std::optional<std::string> _feedUrl;
  bool _checking = false;
  CheckMode _mode = CheckMode::background;
  // Stops the running check's transfers: the user's cancel, or the updater going away.
  std::stop_source _stopCheck;
  CheckScheduler _scheduler;
  std::unique_ptr<HttpClient> _http;
  std::unique_ptr<detail::FeedSource> _feedSource;
  std::unique_ptr<detail::FeedFetcher> _fetcher;
  std::unique_ptr<detail::ReleaseDownloader> _downloader;
  // The running check and state saves. Destroyed after the worker is joined (their jobs run in
  // their frames) and before anything their frames use goes away.
  foundation::TaskScope _tasks;
  // Last, so that it is joined before anything its jobs use goes away.
  std::unique_ptr<foundation::WorkerThread> _worker;
};

}  // namespace updater
