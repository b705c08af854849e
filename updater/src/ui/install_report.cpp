#include "ui/install_report.h"

namespace updater::ui {

CheckFailure describeFailedInstall(const install::InstallResult& result) {
  const std::string update =
      result.version.empty() ? std::string("The update") : "The update to " + result.version;
  // Only the helper knows whether the version in place is the one that ran before.
  if (!result.unchanged) {
    return {CheckFailureKind::install, update + " could not be installed. " + result.message,
            result.detail};
  }
  return {CheckFailureKind::install,
          update +
              " could not be installed. Nothing was changed: the version you had is still in "
              "place.",
          result.message + "\n" + result.detail};
}

}  // namespace updater::ui
