#pragma once

// The program's trial of a downloaded delta before it is handed to the install: the install
// helper rebuilds the release from it and the installed tree as the install would, and keeps
// nothing. Start with `deltaTrialFor(installation)`.

#include "updater/install/installation.h"
#include "updater/standard_updater.h"

namespace updater::install {

// Runs the installation's install helper with --check-delta on the delta and waits for its
// verdict; its reasons go to standard error. Empty when this build applies no deltas, or when
// no install helper lies beside the program: the updater then always downloads whole releases.
DeltaTrial deltaTrialFor(const Installation& installation);

}  // namespace updater::install
