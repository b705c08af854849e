#pragma once

#include "updater/check_failure.h"
#include "updater/install/install_request.h"

namespace updater::ui {

// What the user is told about an install that the helper refused after the last run: a sentence
// in plain words (that nothing was changed, when the helper put everything back), with the
// helper's own words and detail behind "Show details".
CheckFailure describeFailedInstall(const install::InstallResult& result);

}  // namespace updater::ui
