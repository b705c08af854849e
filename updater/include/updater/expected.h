#pragma once

#include "foundation/expected.h"

namespace updater {

using foundation::Expected;

}  // namespace updater
