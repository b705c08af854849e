#pragma once

// The updater's name for foundation::Expected, a value or the error that says why there is none
// (foundation/expected.h).

#include "foundation/expected.h"

namespace updater {

using foundation::Expected;

}  // namespace updater
