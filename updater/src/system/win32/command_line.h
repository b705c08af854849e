#pragma once

// The updater's names for foundation's Windows command lines
// (foundation/system/win32/command_line.h), which hand each argument to a program exactly as given.

#include "foundation/system/win32/command_line.h"

namespace updater::detail {

using foundation::quotedArgument;
using foundation::windowsCommandLine;

}  // namespace updater::detail
