#include "ui/relaunch.h"

#include <cstdio>
#include <cstdlib>

#include "system/child_process.h"
#include "toolkit/binding.h"
#include "updater/install/install_request.h"
#include "updater/install/installation.h"

namespace updater::ui {
namespace {

foundation::Task<void> writeMarkerAfterFirstFrame(std::filesystem::path marker) {
  if (toolkit::Binding* binding = toolkit::Binding::instance()) {
    auto drawn = binding->firstFrameDrawn();
    co_await std::move(drawn);
  }
  if (auto failed = install::reportStart(marker)) {
    std::fprintf(stderr, "updater: cannot report the start: %s\n", failed->c_str());
  }
}

}  // namespace

std::optional<std::string> installAndRelaunch(const AppManifest& manifest, const UpdateOffer& offer,
                                              const std::filesystem::path& file,
                                              const std::filesystem::path& resultFile) {
  const install::Installation installation = install::runningInstallation();
  install::InstallRequest request = install::requestFor(offer, file);
  request.trustedKeys = manifest.publicKeys;
  request.installedTree = installation.tree;
  request.relaunch = installation.executable;
  request.resultFile = resultFile;
  // The new version starts where this one was started, as a restart from the same place would.
  std::error_code unknown;
  request.workingFolder = std::filesystem::current_path(unknown);
  auto self = detail::referenceToThisProcessForChild();
  if (!self) return self.error();
  request.waitFor = *self;
  if (auto refused = install::startInstallHelper(installation.helper, request)) return refused;
  // Every window closes as when the user closes it; the last one ends the program's loop and the
  // helper, waiting for this process, takes over. Posted: the button asking is mid-handler.
  toolkit::Binding::instance()->loop().post([] {
    if (toolkit::Binding* binding = toolkit::Binding::instance()) binding->closeAllWindows();
  });
  return std::nullopt;
}

void reportStartOnceShown() {
  // The marker lies in the user's folders, whose names may have any letters.
  auto path = detail::pathFromEnvironment(install::kHealthMarkerVariable);
  if (!path) return;
  // Only this run reports: programs it starts are not the helper's to judge.
  detail::removeFromEnvironment(install::kHealthMarkerVariable);
  foundation::spawn(writeMarkerAfterFirstFrame(std::move(*path)));
}

}  // namespace updater::ui
