#pragma once

// The updater's names for foundation's child processes (foundation/system/child_process.h), which
// start the install helper, an installer and the program again.

#include "foundation/system/child_process.h"

namespace updater::detail {

using foundation::ChildOptions;
using foundation::ChildProcess;
using foundation::pathFromEnvironment;
using foundation::referenceToThisProcessForChild;
using foundation::removeFromEnvironment;
using foundation::waitForProcessExit;

}  // namespace updater::detail
