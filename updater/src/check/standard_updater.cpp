/*
 * Runs update checks from the request to a file ready to install. startCheck lets one check run at
 * a time and spawns runCheck, which fetches the feed, records the outcome, selects a release, asks
 * the user and downloads. File and network work goes to one worker thread through awaited jobs,
 * which are given copies of the state instead of touching _state. The user driver hears of each
 * stage, and _mode tells it whether the user asked for the check. What must outlast the program is
 * written by saveState.
 */
#include "updater/standard_updater.h"

#include <cstdio>
#include <stdexcept>

#include "check/feed_fetcher.h"
#include "check/release_downloader.h"
#include "check_helper/helper_feed_source.h"
#include "foundation/awaitables.h"
#include "updater/request_refused.h"

namespace updater {
namespace {

// The constructor dereferences the loop and the check calls the driver without testing either, so
// a missing one is refused here.
UpdaterEnvironment validated(UpdaterEnvironment environment) {
  if (environment.loop == nullptr) throw std::invalid_argument("the updater needs an event loop");
  if (!environment.driver) throw std::invalid_argument("the updater needs a user driver");
  if (environment.manifest.publicKeys.empty()) {
    throw std::invalid_argument("the updater needs at least one trusted public key");
  }
  // With a default in place, later code can call the sink without testing it.
  if (!environment.warn) {
    environment.warn = [](const std::string& warning) {
      std::fprintf(stderr, "updater: %s\n", warning.c_str());
    };
  }
  return environment;
}

// Serials are kept per signing key. Those of keys no longer trusted are dropped; the one serial of
// a state written before serials were kept per key holds for every key trusted now.
UpdaterState scopedToTrustedKeys(UpdaterState state, const std::vector<PublicKey>& trusted) {
  // Building a new map is what drops the keys no longer trusted. With an unscoped serial of 7, a
  // key kept at 5 and a key not yet known both get 7; without one, the first stays at 5 and the
  // second gets no entry.
  std::map<PublicKey, std::uint64_t> serials;
  for (const PublicKey& key : trusted) {
    std::uint64_t serial = state.unscopedSerial.value_or(0);
    if (auto kept = state.highestSerials.find(key); kept != state.highestSerials.end()) {
      serial = std::max(serial, kept->second);
    } else if (!state.unscopedSerial) {
      continue;
    }
    serials[key] = serial;
  }
  state.highestSerials = std::move(serials);
  // Cleared once spread over the keys, so that the next save writes the per-key form alone.
  state.unscopedSerial.reset();
  return state;
}

// Every selection compares against this version, so one that cannot be parsed stops construction
// instead of being replaced by a default.
Version runningVersionOf(const AppManifest& manifest) {
  auto version = Version::parse(manifest.version);
  if (!version) {
    throw std::invalid_argument("the application's version '" + manifest.version +
                                "' is not a version");
  }
  return *version;
}

std::unique_ptr<detail::FeedSource> feedSourceFor(const UpdaterEnvironment& environment,
                                                  HttpClient& http) {
  // Without a helper the feed is fetched through the HTTP client in this process.
  if (environment.checkHelper.empty()) return std::make_unique<detail::HttpFeedSource>(http);
  // The helper's words reach the warning sink on the loop's thread, as every other warning does.
  auto log = [loop = environment.loop, warn = environment.warn](const std::string& words) {
    loop->post([warn, words] { warn(words); });
  };
  return std::make_unique<detail::HelperFeedSource>(environment.checkHelper, environment.transport,
                                                    std::move(log));
}

}  // namespace

// The initialisers build on one another: lostState() has its answer only after load(), the feed
// source and the downloader need _http, and the fetcher needs _feedSource. Members are initialised
// in the order of their declaration in the class, so reordering them there can break this.
StandardUpdater::StandardUpdater(UpdaterEnvironment environment)
    : _environment(validated(std::move(environment))),
      _loop(*_environment.loop),
      _runningVersion(runningVersionOf(_environment.manifest)),
      _store(_environment.stateFile, _environment.warn),
      _state(scopedToTrustedKeys(_store.load(), _environment.manifest.publicKeys)),
      _serialsToRecover(_store.lostState()),
      _scheduler(
          _loop, [this] { startCheck(CheckMode::background); }, _environment.jitter),
      _http(std::make_unique<HttpClient>(_environment.transport)),
      _feedSource(feedSourceFor(_environment, *_http)),
      _fetcher(std::make_unique<detail::FeedFetcher>(*_feedSource, _environment.cacheFolder,
                                                     _environment.feedLimits)),
      _downloader(std::make_unique<detail::ReleaseDownloader>(
          *_http, _environment.cacheFolder / "downloads", _environment.manifest.publicKeys)),
      _worker(std::make_unique<foundation::WorkerThread>()) {
  // Hands the scheduler the time of the last check from the saved state, so that a restart does
  // not lose it.
  _scheduler.setLastCheck(_state.lastCheck);
}

StandardUpdater::~StandardUpdater() {
  // The worker is joined next; a download of a few hundred megabytes must not hold up the exit.
  // Then the check's frames, still waiting for that job, are destroyed with _tasks.
  _stopCheck.request_stop();
}

// A refused address leaves the earlier one in place.
foundation::Task<void> StandardUpdater::setFeedUrl(std::string url) {
  if (!isHttpsAddress(url)) {
    throw RequestRefused("the feed address '" + url +
                         "' is refused: only https:// addresses are allowed");
  }
  _feedUrl = std::move(url);
  co_return;
}

// The task ends once the check has been started, not when it is done; the outcome reaches the user
// through the driver.
foundation::Task<void> StandardUpdater::checkForUpdates(bool inBackground) {
  // Refused here because startCheck returns silently without an address, and a user's request
  // needs an answer.
  if (!_feedUrl) throw RequestRefused("cannot check for updates: no feed address has been set");
  startCheck(inBackground ? CheckMode::background : CheckMode::interactive);
  co_return;
}

// A refused interval leaves the scheduler as it was.
foundation::Task<void> StandardUpdater::setScheduledCheckInterval(int seconds) {
  if (std::chrono::seconds(seconds) < kMinimumCheckInterval) {
    throw RequestRefused("the scheduled-check interval of " + std::to_string(seconds) +
                         " s is refused: it must be at least " +
                         std::to_string(kMinimumCheckInterval.count()) + " s");
  }
  _scheduler.setInterval(std::chrono::seconds(seconds));
  co_return;
}

// Remembering the release keeps selectRelease from offering it again at the next check. The retry
// callback holds its own copy of the release but a plain pointer to this updater, so it must not
// be called after the updater is gone.
void StandardUpdater::installFailed(std::optional<FailedRelease> release,
                                    const CheckFailure& failure) {
  if (release) {
    _state.failedReleases = withFailure(std::move(_state.failedReleases), *release);
    _tasks.spawn(saveState());
  }
  _environment.driver->installFailed(failure, [this, release] { tryFailedReleaseAgain(release); });
}

// The failure is forgotten before the check starts, because selectRelease would otherwise pass the
// release over again. Nothing is saved when no entry was removed.
void StandardUpdater::tryFailedReleaseAgain(const std::optional<FailedRelease>& release) {
  if (release && std::erase(_state.failedReleases, *release) > 0) _tasks.spawn(saveState());
  startCheck(CheckMode::interactive);
}

void StandardUpdater::startCheck(CheckMode mode) {
  if (_checking) {
    // Checks never overlap. A user's request during a background check makes that check the
    // user's, so that its outcome is shown.
    if (mode == CheckMode::interactive) _mode = CheckMode::interactive;
    return;
  }
  if (!_feedUrl) return;  // a scheduled check before any feed address is set has nothing to do
  // Set before the coroutine is spawned, so that a request arriving meanwhile joins this check;
  // runCheck clears it at its end.
  _checking = true;
  _mode = mode;
  // A stop source cannot be reset once stop was requested, so each check gets a new one.
  _stopCheck = std::stop_source();
  _tasks.spawn(runCheck());
}

// Built anew for each selection, so that it reflects the skips, failures and time of that moment.
SelectionContext StandardUpdater::selectionContext() const {
  return SelectionContext{
      .platform = _environment.platform,
      .runningVersion = _runningVersion,
      .osVersion = _environment.osVersion,
      .channels = _environment.manifest.channels,
      .skippedVersion = Version::parse(_state.skippedVersion),
      .failedReleases = _state.failedReleases,
      .installId = _state.installId,
      .now = _loop.clock().wallNow(),
  };
}

// Built outside the coroutine: temporaries of conditional expressions inside coroutine frames
// are not handled reliably by every compiler in use.
detail::FeedRequest StandardUpdater::feedRequest() const {
  // Copies what the fetch needs, so the worker does not read _state. _feedUrl must be set, which
  // startCheck ensures before it spawns a check.
  detail::FeedRequest request;
  request.url = *_feedUrl;
  request.applicationId = _environment.manifest.applicationId;
  request.trustedKeys = _environment.manifest.publicKeys;
  request.highestSerials = _state.highestSerials;
  // Validators belong to the cached copy of one address; another address starts without them.
  if (_state.validatedFeedUrl == *_feedUrl) request.validators = _state.feedValidators;
  request.now = _loop.clock().wallNow();
  return request;
}

foundation::Task<void> StandardUpdater::saveState() {
  // Awaiters are kept in named variables: GCC 12 destroys a temporary awaiter that owns
  // resources twice when it is awaited in a coroutine.
  auto saving = foundation::runOnWorker(
      _loop, *_worker, [store = _store, state = _state] { return store.save(state); });
  auto failed = co_await saving;
  // A failed save is a warning only: the check goes on with the state in memory.
  if (failed) _environment.warn("cannot save the updater's state: " + *failed);
}

void StandardUpdater::reportFailure(const CheckFailure& failure) {
  // A cancelled check ends without a message. _mode is read at this moment, so a user who joined a
  // background check sees its failure.
  if (failure.kind != CheckFailureKind::cancelled) _environment.driver->checkFailed(_mode, failure);
}

foundation::Task<void> StandardUpdater::runCheck() {
  // The destructor runs on each way out: a return, an exception, or the destruction of a suspended
  // frame. If _checking stayed true, startCheck would turn away all later checks.
  struct EndOfCheck {
    bool& checking;
    ~EndOfCheck() { checking = false; }
  } endOfCheck{_checking};
  UserDriver& driver = *_environment.driver;
  driver.checkingStarted(_mode);
  if (_environment.beforeFirstRequest) {
    auto ready = _environment.beforeFirstRequest();
    co_await std::move(ready);
  }

  // Must come before fetchFeed, whose request copies the highest serials.
  if (_serialsToRecover) co_await recoverSerials();
  auto fetched = co_await fetchFeed();
  // Recorded before the result is examined, so that a failed check is recorded too.
  co_await recordCheck(fetched);
  if (!fetched) {
    reportFailure(fetched.error());
    co_return;
  }
  auto offer = selectRelease(fetched->feed, selectionContext());
  if (!offer) {
    driver.upToDate(_mode);
    co_return;
  }
  // Set before the user is asked, so that the driver can see it in the offer.
  offer->managedByPackageManager = _environment.managedByPackageManager;
  // The package manager installs this copy's updates, never the updater.
  if (co_await askUser(*offer) == UpdateChoice::install && !offer->managedByPackageManager) {
    co_await download(*offer);
  }
}

foundation::Task<Expected<detail::FetchedFeed, CheckFailure>> StandardUpdater::fetchFeed() {
  // The worker's job refers to this local by reference. It lives in the coroutine's frame, which
  // waits below until the job is done.
  const detail::FeedRequest request = feedRequest();
  auto fetching = foundation::runOnWorker(
      _loop, *_worker, [fetcher = _fetcher.get(), &request, stop = _stopCheck.get_token()] {
        return fetcher->fetch(request, stop);
      });
  co_return co_await fetching;
}

// After the state was lost, the serials found in the feed cache stand in for it. They are not
// saved here; the save in recordCheck writes them.
foundation::Task<void> StandardUpdater::recoverSerials() {
  auto reading = foundation::runOnWorker(
      _loop, *_worker,
      [fetcher = _fetcher.get(), applicationId = _environment.manifest.applicationId,
       keys = _environment.manifest.publicKeys] {
        return fetcher->cachedSerials(applicationId, keys);
      });
  const auto serials = co_await reading;
  for (const auto& [signer, serial] : serials) {
    // A signer not seen before starts at 0, and max means that a serial already held is never
    // lowered.
    std::uint64_t& highest = _state.highestSerials[signer];
    highest = std::max(highest, serial);
  }
  // Cleared after the read, so the cache is consulted for this once per run at most.
  _serialsToRecover = false;
}

foundation::Task<void> StandardUpdater::recordCheck(
    const Expected<detail::FetchedFeed, CheckFailure>& fetched) {
  _state.lastCheck = _loop.clock().wallNow();
  if (fetched) {
    // Raised, never lowered: with 9 stored, a feed with serial 7 leaves 9.
    std::uint64_t& highest = _state.highestSerials[fetched->signer];
    highest = std::max(highest, fetched->feed.serial);
    // Filtered before being kept, because the state file holds one value per line.
    _state.feedValidators = storableValidators(fetched->validators);
    _state.validatedFeedUrl = *_feedUrl;
  }
  co_await saveState();
  // Every finished check counts, successful or not, so that a failing host is not hammered.
  _scheduler.checkFinished(*_state.lastCheck);
}

foundation::Task<UpdateChoice> StandardUpdater::askUser(const UpdateOffer& offer) {
  const UpdateChoice choice = co_await _environment.driver->updateFound(offer, _mode);
  // A skip is the one choice that is remembered; selectRelease then passes this version over
  // unless the release is critical.
  if (choice == UpdateChoice::skip) {
    _state.skippedVersion = offer.release.version.text();
    co_await saveState();
  }
  co_return choice;
}

foundation::Task<void> StandardUpdater::download(const UpdateOffer& offer) {
  // Progress arrives on the worker; only whole-percent steps are passed on to the loop.
  auto lastPercent = std::make_shared<int>(-1);
  // The counter is shared through a pointer, so copies of the callback work on one value. It
  // starts at -1 so that 0 percent is reported too.
  ProgressCallback progress = [this, driver = _environment.driver, lastPercent](
                                  std::uint64_t received, std::uint64_t total) {
    // A total of 0 counts as complete, which avoids a division by zero. Of 300 bytes, 1 and 2 both
    // give 0 percent and post once; 3 gives 1 and posts again.
    const int percent = total == 0 ? 100 : static_cast<int>(received * 100 / total);
    if (percent == *lastPercent) return;
    *lastPercent = percent;
    _loop.post([driver, received, total] { driver->downloadProgress(received, total); });
  };
  // The cancel callback owns a copy of the stop source, which shares its stop state with the token
  // given to the worker. Called after a later check has begun, it still refers to this check and
  // leaves the new one alone.
  _environment.driver->downloadStarted(offer,
                                       [stop = _stopCheck]() mutable { stop.request_stop(); });
  auto downloading = foundation::runOnWorker(
      _loop, *_worker,
      [downloader = _downloader.get(), offer, running = _runningVersion,
       tryDelta = _environment.tryDelta, progress, stop = _stopCheck.get_token()] {
        return downloader->downloadRelease(offer, running, tryDelta, progress, stop);
      });
  auto downloaded = co_await downloading;
  if (!downloaded) {
    reportFailure(downloaded.error());
    co_return;
  }
  // A delta that was passed over is no failure for the user, so it goes to the warning sink alone.
  if (downloaded->deltaPassedOver) {
    _environment.warn(
        "the delta from " + _runningVersion.text() +
        " was not used, the whole release was downloaded instead: " + *downloaded->deltaPassedOver);
  }
  // The offer from the result is passed on, not the parameter, because its delta field tells
  // whether the file is a delta.
  _environment.driver->readyToInstall(downloaded->offer, downloaded->file);
}

}  // namespace updater
