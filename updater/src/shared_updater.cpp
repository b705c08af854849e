/*
 * Keeps one process-wide updater behind a function-local static. The first request builds a
 * StandardUpdater from the application's manifest, the main loop and a driver created with the
 * display name, and later requests return the same object until it is replaced.
 */
#include <memory>

#include "foundation/main_loop.h"
#include "updater/manifest.h"
#include "updater/standard_updater.h"
#include "updater/stderr_user_driver.h"
#include "user_folders.h"

namespace updater {
namespace {

std::unique_ptr<Updater>& sharedInstance() {
  static std::unique_ptr<Updater> instance;
  return instance;
}

std::unique_ptr<Updater> makeDefaultUpdater() {
  const AppManifest& manifest = applicationManifest();
  UpdaterEnvironment environment;
  environment.manifest = manifest;
  environment.loop = &foundation::mainLoop();
  environment.driver = std::make_shared<StderrUserDriver>(manifest.displayName);
  environment.stateFile = detail::userConfigFolder(manifest.applicationId) / "updater-state";
  environment.cacheFolder = detail::userCacheFolder(manifest.applicationId) / "updates";
  return std::make_unique<StandardUpdater>(std::move(environment));
}

}  // namespace

Updater& Updater::shared() {
  auto& instance = sharedInstance();
  if (!instance) instance = makeDefaultUpdater();
  return *instance;
}

// The previous updater passes to the caller, so references from shared() stay valid only while the
// caller keeps it. Passing null makes the next shared() build a default one.
std::unique_ptr<Updater> Updater::replaceShared(std::unique_ptr<Updater> updater) {
  return std::exchange(sharedInstance(), std::move(updater));
}

}  // namespace updater
