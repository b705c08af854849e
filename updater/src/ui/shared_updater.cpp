/*
 * Builds the application's updater the first time it is asked for and holds it until it is
 * replaced. The manifest, the user's folders and the running installation are gathered into an
 * environment, which is moved into a StandardUpdater. Whether a toolkit Binding exists by then
 * decides between windows and stderr, so the toolkit has to be set up before the first call. The
 * outcome of an earlier install is reported before the updater is handed out.
 */
#include "updater/ui/shared_updater.h"

#include <memory>

#include "check/refusing_updater.h"
#include "foundation/main_loop.h"
#include "system/user_folders.h"
#include "toolkit/binding.h"
#include "ui/install_report.h"
#include "ui/relaunch.h"
#include "updater/install/delta_trial.h"
#include "updater/install/install_request.h"
#include "updater/install/installation.h"
#include "updater/manifest.h"
#include "updater/standard_updater.h"
#include "updater/stderr_user_driver.h"
#include "updater/ui/toolkit_user_driver.h"

namespace updater::ui {
namespace {

// Returned by reference, so that sharedUpdater and replaceSharedUpdater work on the same pointer.
// It stays null until one of them fills it.
std::unique_ptr<Updater>& sharedInstance() {
  static std::unique_ptr<Updater> instance;
  return instance;
}

std::unique_ptr<Updater> makeDefaultUpdater() {
  const AppManifest& manifest = applicationManifest();
  const auto cacheFolder = detail::userCacheFolder(manifest.applicationId);
  const auto configFolder = detail::userConfigFolder(manifest.applicationId);
  // Without a folder the caller still gets an Updater, one that carries the reason. If both
  // lookups fail, the cache folder's error is the one kept.
  if (!cacheFolder) return std::make_unique<detail::RefusingUpdater>(cacheFolder.error());
  if (!configFolder) return std::make_unique<detail::RefusingUpdater>(configFolder.error());
  const std::filesystem::path cache = *cacheFolder / "updates";
  // The install callback passes this same path to installAndRelaunch, and takeInstallResult reads
  // it below: both must keep using one path.
  const std::filesystem::path installResult = cache / "last-install";
  UpdaterEnvironment environment;
  environment.manifest = manifest;
  environment.loop = &foundation::mainLoop();
  std::shared_ptr<UserDriver> driver;
  if (toolkit::Binding::instance() != nullptr) {
    reportStartOnceShown();
    // The callback captures copies of the manifest and the path because it is called long after
    // this function has returned.
    driver = std::make_shared<ToolkitUserDriver>(
        manifest.displayName, manifest.version,
        [manifest, installResult](const UpdateOffer& offer, const std::filesystem::path& file) {
          return installAndRelaunch(manifest, offer, file, installResult);
        });
  } else {
    driver = std::make_shared<StderrUserDriver>(manifest.displayName);
  }
  environment.driver = std::move(driver);
  environment.stateFile = *configFolder / "updater-state";
  environment.cacheFolder = cache;
  environment.transport.caFile = manifest.caFile;
  const install::Installation installation = install::runningInstallation();
  install::tidyAfterInterruptedInstall(installation);
  environment.checkHelper = installation.checkHelper;
  environment.tryDelta = install::deltaTrialFor(installation);
  environment.managedByPackageManager =
      install::managedByPackageManager(installation.tree, manifest.applicationId);
  if (toolkit::Binding::instance() != nullptr) {
    // Captures nothing on purpose: a coroutine lambda reaches its captures through the closure,
    // which may be gone when it resumes. The Binding is looked up again when the task runs, and
    // without one the task ends at once.
    environment.beforeFirstRequest = []() -> foundation::Task<void> {
      if (toolkit::Binding* binding = toolkit::Binding::instance()) {
        auto drawn = binding->firstFrameDrawn();
        co_await std::move(drawn);
      }
    };
  }
  auto updater = std::make_unique<StandardUpdater>(std::move(environment));
  // An install that failed after the last run ended is told now, in words and with its detail,
  // and a release that failed for a fault of its own is not offered again by the checks. One that
  // failed for this computer's sake (a full disk, the program still running) is offered again.
  if (auto result = install::takeInstallResult(installResult); result && !result->succeeded) {
    std::optional<FailedRelease> release;
    // With no version or another cause, release stays empty: the failure is still told, but no
    // release is named as failed.
    if (!result->version.empty() && result->cause == install::FailureCause::release) {
      release = FailedRelease{.version = result->version, .fingerprint = result->fingerprint};
    }
    updater->installFailed(std::move(release), describeFailedInstall(*result));
  }
  return updater;
}

}  // namespace

Updater& sharedUpdater() {
  auto& instance = sharedInstance();
  if (!instance) instance = makeDefaultUpdater();
  return *instance;
}

// Hands back the previous updater, or null if none was built yet. References from sharedUpdater to
// it last as long as the returned pointer does. After passing null, the next sharedUpdater call
// builds the default one again.
std::unique_ptr<Updater> replaceSharedUpdater(std::unique_ptr<Updater> updater) {
  return std::exchange(sharedInstance(), std::move(updater));
}

}  // namespace updater::ui
